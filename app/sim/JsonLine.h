#pragma once
// One line of compact JSON written piece by piece into a reused buffer, byte for
// byte as nlohmann's dump() would write the same document. Text that is not
// valid UTF-8 has each bad sequence replaced by U+FFFD.
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

class JsonLine {
  public:
    // Starts a new line; the buffer keeps its memory.
    void clear();
    // The line so far, without the newline.
    std::string_view text() const { return {buffer_.data(), size_}; }

    JsonLine& beginObject() { return open('{'); }
    JsonLine& endObject() { return close('}'); }
    JsonLine& beginArray() { return open('['); }
    JsonLine& endArray() { return close(']'); }
    JsonLine& key(std::string_view name);
    // A key spelled out in the code: printable ASCII, nothing to escape.
    template <std::size_t N> JsonLine& key(const char (&name)[N]) {
        char* out = separate(N + 2);
        *out++ = '"';
        std::memcpy(out, name, N - 1);
        out += N - 1;
        *out++ = '"';
        *out++ = ':';
        used(out);
        needComma_ = false;
        return *this;
    }

    JsonLine& null() { return literal("null"); }
    JsonLine& boolean(bool v) { return literal(v ? "true" : "false"); }
    JsonLine& integer(std::int64_t v);
    JsonLine& unsignedInteger(std::uint64_t v);
    // A number rounded to 4 decimals; not finite, null.
    JsonLine& rounded(double v);
    JsonLine& string(std::string_view v);
    // A whole value, as the library dumps it (bad UTF-8 replaced too).
    JsonLine& value(const nlohmann::json& v);
    // A value already written as JSON, by another JsonLine.
    JsonLine& written(std::string_view json) { return literal(json); }

    // A place in the line to come back to: what is written after it can be taken back.
    struct Mark {
        std::size_t size;
        bool needComma;
    };
    Mark mark() const { return {size_, needComma_}; }
    void rollback(Mark m) {
        size_ = m.size;
        needComma_ = m.needComma;
    }

  private:
    // Where the next n bytes at most go; `used` then says how many did.
    char* room(std::size_t n) {
        if (buffer_.size() < size_ + n) grow(n);
        return buffer_.data() + size_;
    }
    void grow(std::size_t n);
    void used(const char* end) { size_ = static_cast<std::size_t>(end - buffer_.data()); }
    // Room for a value of n bytes after its comma, if it needs one.
    char* separate(std::size_t n) {
        char* out = room(n + 1);
        if (needComma_) *out++ = ',';
        needComma_ = true;
        return out;
    }
    JsonLine& literal(std::string_view text) {
        char* out = separate(text.size());
        std::memcpy(out, text.data(), text.size());
        used(out + text.size());
        return *this;
    }
    JsonLine& open(char bracket) {
        char* out = separate(1);
        *out++ = bracket;
        used(out);
        needComma_ = false;
        return *this;
    }
    JsonLine& close(char bracket) {
        *room(1) = bracket;
        ++size_;
        needComma_ = true;
        return *this;
    }

    std::vector<char> buffer_;
    std::size_t size_ = 0;
    bool needComma_ = false;
};

// Rounded to 4 decimals, with -0 as 0, as the trace writes numbers.
double round4(double v);
// Whether two numbers are written alike, rounded to 4 decimals (every one that is not finite as null).
inline bool sameRounded(double a, double b) {
    if (a == b) return true;
    if (!std::isfinite(a) || !std::isfinite(b)) return !std::isfinite(a) && !std::isfinite(b);
    return round4(a) == round4(b);
}
