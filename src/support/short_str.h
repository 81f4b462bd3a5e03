// Counted text of the PC character set with a declared capacity.
// Assignment and concatenation cut to the capacity: stored files, log lines
// and screen columns depend on those cuts, so they are behaviour, not limits.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

template <std::size_t N>
class ShortStr {
    static_assert(N >= 1 && N <= 255, "a counted text holds 1 to 255 characters");

public:
    static constexpr std::size_t capacity = N;

    ShortStr() = default;
    ShortStr(std::string_view s) { assign(s); }
    ShortStr(const char* s) { assign(std::string_view(s)); }
    ShortStr(const std::string& s) { assign(std::string_view(s)); }
    template <std::size_t M>
    ShortStr(const ShortStr<M>& o)
    {
        assign(o.view());
    }

    ShortStr& operator=(std::string_view s)
    {
        assign(s);
        return *this;
    }
    ShortStr& operator=(const char* s)
    {
        assign(std::string_view(s));
        return *this;
    }
    ShortStr& operator=(const std::string& s)
    {
        assign(std::string_view(s));
        return *this;
    }
    ShortStr& operator=(char c)
    {
        assign(std::string_view(&c, 1));
        return *this;
    }
    template <std::size_t M>
    ShortStr& operator=(const ShortStr<M>& o)
    {
        assign(o.view());
        return *this;
    }

    // GCC 12 reports copies out of a string's short buffer or out of this
    // text's own buffer (t = t.substr(...)) as out of bounds; n never
    // exceeds either side's size.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
    void assign(std::string_view s)
    {
        std::size_t n = std::min(s.size(), N);
        if (n) std::memmove(buf_.data(), s.data(), n);
        len_ = static_cast<std::uint8_t>(n);
    }
#pragma GCC diagnostic pop

    ShortStr& operator+=(std::string_view s)
    {
        std::size_t have = size();
        std::size_t n = std::min(N - have, s.size());
        if (n) std::memmove(buf_.data() + have, s.data(), n);
        len_ = static_cast<std::uint8_t>(have + n);
        return *this;
    }
    ShortStr& operator+=(const char* s) { return *this += std::string_view(s); }
    ShortStr& operator+=(const std::string& s) { return *this += std::string_view(s); }
    template <std::size_t M>
    ShortStr& operator+=(const ShortStr<M>& o)
    {
        return *this += o.view();
    }
    ShortStr& operator+=(char c) { return *this += std::string_view(&c, 1); }

    std::string_view view() const { return {buf_.data(), size()}; }
    std::string str() const { return std::string(view()); }
    operator std::string_view() const { return view(); }
    explicit operator std::string() const { return str(); }

    // The length byte never exceeds N; saying so lets the compiler see the bound.
    std::size_t size() const { return std::min<std::size_t>(len_, N); }
    std::size_t length() const { return size(); }
    bool empty() const { return len_ == 0; }
    const char* data() const { return buf_.data(); }
    char* data() { return buf_.data(); }

    char operator[](std::size_t i) const { return buf_[i]; }
    char& operator[](std::size_t i) { return buf_[i]; }
    char front() const { return buf_[0]; }
    char back() const { return buf_[len_ - 1]; }

    void clear() { len_ = 0; }
    // Cuts or pads with `fill` to n characters (never beyond the capacity).
    void resize(std::size_t n, char fill = ' ')
    {
        n = std::min(n, N);
        for (std::size_t i = len_; i < n; ++i) buf_[i] = fill;
        len_ = static_cast<std::uint8_t>(n);
    }
    void pop_back()
    {
        if (len_) --len_;
    }

    bool operator==(std::string_view o) const { return view() == o; }
    template <std::size_t M>
    bool operator==(const ShortStr<M>& o) const
    {
        return view() == o.view();
    }

private:
    std::uint8_t len_ = 0;
    std::array<char, N> buf_{};
};

// A text expression: like the run-time's own string temporaries, at most 255.
using Text = ShortStr<255>;

template <std::size_t N>
Text operator+(const ShortStr<N>& a, std::string_view b)
{
    Text t(a.view());
    t += b;
    return t;
}
template <std::size_t N>
Text operator+(std::string_view a, const ShortStr<N>& b)
{
    Text t(a);
    t += b.view();
    return t;
}
template <std::size_t N>
Text operator+(const ShortStr<N>& a, const char* b)
{
    Text t(a.view());
    t += b;
    return t;
}
template <std::size_t N>
Text operator+(const char* a, const ShortStr<N>& b)
{
    Text t(a);
    t += b.view();
    return t;
}
template <std::size_t N>
Text operator+(const ShortStr<N>& a, const std::string& b)
{
    Text t(a.view());
    t += b;
    return t;
}
template <std::size_t N>
Text operator+(const std::string& a, const ShortStr<N>& b)
{
    Text t(a);
    t += b.view();
    return t;
}
template <std::size_t N, std::size_t M>
Text operator+(const ShortStr<N>& a, const ShortStr<M>& b)
{
    Text t(a.view());
    t += b.view();
    return t;
}
template <std::size_t N>
Text operator+(const ShortStr<N>& a, char b)
{
    Text t(a.view());
    t += b;
    return t;
}
template <std::size_t N>
Text operator+(char a, const ShortStr<N>& b)
{
    Text t(std::string_view(&a, 1));
    t += b.view();
    return t;
}
