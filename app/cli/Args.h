#pragma once
// Number parsing for the command lines.
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

// The whole of `value` as a T; throws std::invalid_argument naming `flag`.
// Unsigned types take no sign; integers out of T's range, and "nan" and
// "inf", are refused.
template <class T> T number(const std::string& flag, const std::string& value) {
    std::size_t used = 0;
    T v{};
    try {
        if constexpr (std::is_floating_point_v<T>) {
            v = static_cast<T>(std::stod(value, &used));
            if (!std::isfinite(v)) throw std::out_of_range("");
        } else if constexpr (std::is_unsigned_v<T>) {
            if (value.starts_with('-')) throw std::invalid_argument("");
            const unsigned long long n = std::stoull(value, &used);
            if (n > std::numeric_limits<T>::max()) throw std::out_of_range("");
            v = static_cast<T>(n);
        } else {
            const long long n = std::stoll(value, &used);
            if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max())
                throw std::out_of_range("");
            v = static_cast<T>(n);
        }
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != value.size())
        throw std::invalid_argument(flag + " expects a number, got \"" + value + "\"");
    return v;
}

// The value after flag args[i]; moves i onto it. Throws std::invalid_argument
// when the flag is last.
inline const std::string& flagValue(const std::vector<std::string>& args, std::size_t& i) {
    if (i + 1 >= args.size()) throw std::invalid_argument(args[i] + " needs a value");
    return args[++i];
}
