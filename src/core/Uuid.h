#pragma once
// UUIDs in the upper-case canonical form stored files expect.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velra {

class Uuid {
public:
    Uuid() = default;  // the nil UUID
    static Uuid generate();  // random (version 4)
    // Accepts the canonical 8-4-4-4-12 form in either case.
    static std::optional<Uuid> parse(std::string_view text);

    std::string toString() const;  // upper case
    bool isNil() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    auto operator<=>(const Uuid&) const = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace velra

template <>
struct std::hash<velra::Uuid> {
    std::size_t operator()(const velra::Uuid& u) const noexcept {
        std::size_t h = 0;
        for (auto b : u.bytes()) h = h * 131 + b;
        return h;
    }
};
