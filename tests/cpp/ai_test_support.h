// A small two-seat match for the built-in AI's tests: flat ground, nothing
// on it, homes at (500, 500) and (2000, 2000), no resources.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <variant>
#include <vector>

#include "simple_ai.h"
#include "test_support.h"

namespace quillmar::testing {

inline constexpr Vec2 kHome0{500.0f, 500.0f};
inline constexpr Vec2 kHome1{2000.0f, 2000.0f};

struct AiFixture {
    Game g = empty_flat_game(2);
    AiState st;

    explicit AiFixture(uint32_t tick = 1000) {
        g.map.spawn_positions = {kHome0, kHome1};
        g.resources = {};
        g.tick = tick;
    }

    std::vector<PlayerCommand> decide(uint8_t seat = 0) { return generate_ai_commands(g, seat, st); }

    Unit& own(UnitType type, float x, float y, int32_t hp = -1) { return add_unit(g, 0, type, x, y, hp); }
    Unit& enemy(UnitType type, float x, float y) { return add_unit(g, 1, type, x, y); }
    // n own units in a row from (x, y), 1 apart.
    void own_row(size_t n, float x, float y, UnitType type = UnitType::Square) {
        for (size_t i = 0; i < n; ++i) own(type, x + static_cast<float>(i), y);
    }
    void enemy_row(size_t n, float x, float y, UnitType type = UnitType::Square) {
        for (size_t i = 0; i < n; ++i) enemy(type, x + static_cast<float>(i), y);
    }
};

// The payloads of one command kind, in emission order.
template <typename T>
std::vector<T> only(const std::vector<PlayerCommand>& commands) {
    std::vector<T> out;
    for (const PlayerCommand& c : commands)
        if (const T* v = std::get_if<T>(&c.command)) out.push_back(*v);
    return out;
}

// The unit order given to one unit, if any.
inline std::optional<Command> order_of(const std::vector<PlayerCommand>& commands, EntityId unit) {
    std::optional<Command> found;
    for (const PlayerCommand& c : commands) {
        const EntityId id = std::visit(
            [](const auto& v) -> EntityId {
                if constexpr (requires { v.unit_id; }) return v.unit_id;
                return UINT32_MAX;
            },
            c.command);
        if (id == unit) {
            EXPECT_FALSE(found) << "unit " << unit << " ordered twice";
            found = c.command;
        }
    }
    return found;
}

}  // namespace quillmar::testing
