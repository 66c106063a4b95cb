#!/usr/bin/env bash
# Fails when a source file includes a header of a folder above its own: includes point
# down only (cli -> edit, extract, listing -> select, stream -> cabset -> base, platform).
set -euo pipefail
cd "$(dirname "$0")/.."
rank() {
    case "$1" in
        cli) echo 5 ;;
        edit | extract | listing) echo 4 ;;
        select | stream) echo 3 ;;
        cabset) echo 2 ;;
        base | platform) echo 1 ;;
        *) echo 0 ;;
    esac
}
status=0
while IFS=: read -r file _ include; do
    from=$(echo "$file" | cut -d/ -f2)
    to=$(echo "$include" | sed -E 's/.*#include "([a-z_]+)\/.*/\1/')
    [ "$from" = "$to" ] && continue
    if [ "$(rank "$to")" -ge "$(rank "$from")" ]; then
        echo "layering: $file includes $to/ ($include)"
        status=1
    fi
done < <(grep -rn '#include "[a-z_]*/' src)
exit $status
