#pragma once

#include <cstdint>

// The MS-DOS (FAT) date and time encoding. No time zone is applied in either direction,
// and every year divisible by 4 counts as a leap year (2100 included).
namespace is6cab {

struct DateTime {
    int year = 1980;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool operator==(const DateTime&) const = default;
};

struct DosDateTime {
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    bool operator==(const DosDateTime&) const = default;
};

DateTime unpack_dos_date_time(std::uint16_t date, std::uint16_t time);
DosDateTime pack_dos_date_time(const DateTime& value);
DosDateTime seconds_to_dos_date_time(std::uint64_t seconds);
std::int64_t dos_date_time_to_seconds(std::uint16_t date, std::uint16_t time);

// A disk file's time (seconds since 1970, UTC, possibly negative) as the nearest moment a
// DOS date holds: before 1980-01-01 00:00:00 it is that moment, after 2107-12-31 23:59:58
// that one. A file dated 1970 must not wrap round to 2098.
DosDateTime clamped_dos_date_time(std::int64_t seconds);

}  // namespace is6cab
