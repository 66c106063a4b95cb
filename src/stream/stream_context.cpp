/*
 * Moves bytes between plain files and a caller's buffer, one call at a time, with the progress
 * kept in the StreamContext behind user_data. On entry *count is the size offered, on success the
 * size really moved, which may be smaller. A return of 0 means success, and *count 0 with it marks
 * the end of the input.
 */
#include "stream/stream_context.hpp"

#include <algorithm>

namespace is6cab {
namespace {

// A file can stop delivering without a system error, as at its end; returning that 0 would look
// like success.
std::int32_t failure(const File& file) {
    return file.last_error() != 0 ? file.last_error() : STREAM_NO_ERROR_NUMBER;
}

}  // namespace

std::int32_t read_disk_file(std::uint8_t* buffer, std::uint32_t* count, void* user_data) {
    auto& context = *static_cast<StreamContext*>(user_data);
    if (context.remaining == 0) {
        *count = 0;
        return 0;
    }
    const auto wanted =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(*count, context.remaining));
    const std::size_t got = context.source->read_at(context.source_position, buffer, wanted);
    // Bytes are still due here, so a file shorter than `remaining` promised is a failure and not
    // an end.
    if (got == 0) return failure(*context.source);

    context.source_position += got;
    context.remaining -= got;
    *count = static_cast<std::uint32_t>(got);
    if (context.digest) md5_update(*context.digest, buffer, got);
    return 0;
}

std::int32_t write_output(std::uint8_t* buffer, std::uint32_t* count, void* user_data) {
    auto& context = *static_cast<StreamContext*>(user_data);
    File& destination = *context.destination;
    // An output without positions (a pipe, say) takes the bytes in the order they come,
    // which is the order of the positions.
    const std::size_t put = destination.is_regular()
                                ? destination.write_at(context.destination_position, buffer, *count)
                                : destination.write_next(buffer, *count);
    if (put == 0) return failure(destination);

    // Advancing by what was put, not by what was offered, lets the caller send the rest in its
    // next call.
    context.destination_position += put;
    context.written += put;
    *count = static_cast<std::uint32_t>(put);
    return 0;
}

}  // namespace is6cab
