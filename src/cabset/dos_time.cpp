/*
 * Converts between seconds since 1970, calendar fields and the two 16-bit words of a DOS date and
 * time. DateTime is the step between in both directions, and clamped_dos_date_time limits its
 * input to the DOS range before it calls the unsigned conversion. Packing checks no field, so
 * values must already fit their bits.
 */
#include "cabset/dos_time.hpp"

#include <algorithm>

namespace is6cab {
namespace {

constexpr int MONTH_LENGTHS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

int month_length(int month_index, std::int64_t year) {
    return MONTH_LENGTHS[month_index] + (month_index == 1 && year % 4 == 0 ? 1 : 0);
}

}  // namespace

DateTime unpack_dos_date_time(std::uint16_t date, std::uint16_t time) {
    return {1980 + (date >> 9), (date >> 5) & 15, date & 31,
            time >> 11,         (time >> 5) & 63, 2 * (time & 31)};
}

DosDateTime pack_dos_date_time(const DateTime& v) {
    auto date = static_cast<std::uint16_t>(((v.year - 1980) & 127) << 9 | v.month << 5 | v.day);
    auto time = static_cast<std::uint16_t>(v.hour << 11 | v.minute << 5 | v.second >> 1);
    return {date, time};
}

DosDateTime seconds_to_dos_date_time(std::uint64_t s) {
    DateTime v;
    v.second = static_cast<int>(s % 60);
    v.minute = static_cast<int>(s / 60 % 60);
    v.hour = static_cast<int>(s / 3600 % 24);
    auto days = static_cast<std::int64_t>(s / 86400);
    // Dividing by 365 ignores leap days, so n can be too high and is stepped down. Day 1095,
    // 1972-12-31, gives n = 3, but 1095 - 1095 - 1 is negative, so n becomes 2 and d is 365.
    std::int64_t n = days / 365;
    while (days - 365 * n - (n + 1) / 4 < 0) --n;
    std::int64_t year = 1970 + n;
    std::int64_t d = days - 365 * n - (n + 1) / 4;
    int month = 0;
    while (month < 11 && d >= month_length(month, year)) d -= month_length(month++, year);
    v.year = static_cast<int>(year);
    v.month = month + 1;
    v.day = static_cast<int>(d + 1);
    return pack_dos_date_time(v);
}

std::int64_t dos_date_time_to_seconds(std::uint16_t date, std::uint16_t time) {
    DateTime v = unpack_dos_date_time(date, time);
    // The second term counts the leap days of earlier years: for 1980 it is 11 / 4 = 2, for 1972
    // and 1976.
    std::int64_t days = 365 * (v.year - 1970) + (v.year - 1969) / 4;
    // The month field can hold up to 15, so m < 12 keeps the index inside the table.
    for (int m = 0; m + 1 < v.month && m < 12; ++m) days += MONTH_LENGTHS[m];
    if (v.year % 4 == 0 && v.month > 2) days += 1;
    days += v.day - 1;
    return ((days * 24 + v.hour) * 60 + v.minute) * 60 + v.second;
}

DosDateTime clamped_dos_date_time(std::int64_t seconds) {
    const DosDateTime first = pack_dos_date_time({1980, 1, 1, 0, 0, 0});
    const DosDateTime last = pack_dos_date_time({2107, 12, 31, 23, 59, 58});
    const std::int64_t clamped =
        std::clamp(seconds, dos_date_time_to_seconds(first.date, first.time),
                   dos_date_time_to_seconds(last.date, last.time));
    return seconds_to_dos_date_time(static_cast<std::uint64_t>(clamped));
}

}  // namespace is6cab
