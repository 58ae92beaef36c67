/*
 * Turns each Python dictionary of a list into one typed command for a seat. decode_command_dicts
 * walks the list and hands each item to decode_one, which reads the "type" text and then the keys
 * that this type needs. The key readers all go through required, so a missing key and a value of
 * the wrong type are reported in the same way for every command. No state is shared between calls.
 */
#include "command_dicts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "layer/keys.h"

namespace quillmar::pyapi {

namespace {

// Upper bound for both axes of a point; the lower bound is 0.
constexpr float kWorldSize = 2500.0f;

constexpr std::array<std::pair<std::string_view, UpgradeKind>, kUpgradeKindCount> kUpgradeNames{{
    {"SpawnRate", UpgradeKind::SpawnRate},
    {"WeaponDamage", UpgradeKind::WeaponDamage},
    {"Armor", UpgradeKind::Armor},
    {"MoveSpeed", UpgradeKind::MoveSpeed},
    {"MiningRate", UpgradeKind::MiningRate},
    {"HealingAura", UpgradeKind::HealingAura},
}};

// The value under `key`, converted as T; a missing key is a ValueError.
template <typename T>
T required(PyObject* dict, std::string_view key) {
    const py::Ref value = py::dict_item(dict, key);
    if (!value) py::raise(PyExc_ValueError, "command missing '" + std::string(key) + "'");
    return py::convert_value<T>(key, value.get());
}

EntityId required_int_key(PyObject* dict, std::string_view key) { return required<EntityId>(dict, key); }
std::string required_text_key(PyObject* dict, std::string_view key) { return required<std::string>(dict, key); }

// A world coordinate: NaN would pass a clamp into unit positions, so it is 0.
float required_float_key(PyObject* dict, std::string_view key) {
    const float v = required<float>(dict, key);
    // 3000 becomes 2500 and -5 becomes 0. An infinite value is clamped like any other number, so
    // 1e39, which converts to infinity as a float, also ends at 2500.
    return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, kWorldSize);
}

Vec2 required_point(PyObject* dict) {
    // x is read before y, so a dictionary that lacks both is reported as missing 'x'.
    const float x = required_float_key(dict, "x");
    const float y = required_float_key(dict, "y");
    return Vec2{x, y};
}

Command decode_one(PyObject* dict) {
    const std::string type = required_text_key(dict, "type");
    if (type == "move") {
        const EntityId unit = required_int_key(dict, "unit_id");
        return MoveUnit{unit, required_point(dict)};
    }
    if (type == "attack_move") {
        auto ids = required<py::Vec<EntityId>>(dict, "unit_ids");
        return AttackMoveGroup{std::move(ids.items), required_point(dict)};
    }
    if (type == "halt") return HaltUnit{required_int_key(dict, "unit_id")};
    if (type == "attack_unit") {
        const EntityId unit = required_int_key(dict, "unit_id");
        return AttackUnit{unit, required_int_key(dict, "target_id")};
    }
    if (type == "toggle_spawn") {
        const EntityId building = required_int_key(dict, "building_id");
        return ToggleSpawn{building, required<bool>(dict, "on")};
    }
    if (type == "upgrade") {
        const EntityId building = required_int_key(dict, "building_id");
        const std::string name = required_text_key(dict, "upgrade");
        // The match is exact and case-sensitive: "Armor" is found, "armor" falls through to the
        // ValueError below.
        for (const auto& [text, kind] : kUpgradeNames) {
            if (name == text) return Upgrade{building, kind};
        }
        py::raise(PyExc_ValueError, "unknown upgrade: '" + name + "'");
    }
    py::raise(PyExc_ValueError, "unknown command type: '" + type + "'");
}

}  // namespace

std::vector<PlayerCommand> decode_command_dicts(const py::ListArg& commands, uint8_t seat) {
    std::vector<PlayerCommand> out;
    // The length is read again each time: a value's conversion may have
    // shortened the list.
    for (Py_ssize_t i = 0; i < commands.size(); ++i) {
        const py::Ref item = py::Ref::borrow(commands.item(i));
        // A null item means that the list access failed with a Python error set; ErrorSet carries
        // that error to the caller.
        if (!item) throw py::ErrorSet{};
        if (!PyDict_Check(item.get())) py::raise_cannot_convert(item.get(), "dict");
        out.push_back(PlayerCommand{seat, decode_one(item.get())});
    }
    return out;
}

}  // namespace quillmar::pyapi
