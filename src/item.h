// Items dropped by stars, and the per-seat buffs they grant.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "entity.h"
#include "rng.h"
#include "types.h"

namespace quillmar {

enum class ItemEffectKind : uint8_t {
    ExtraProjectile = 0,
    Ballistics = 1,
    Damage = 2,
    Speed = 3,
    Armor = 4,
    SpawnRate = 5,
    HitPoints = 6,
    CircleRange = 7,
    CircleAttackSpeed = 8,
    Splash = 9,
    Cleave = 10,
    ResourceIncome = 11,
    Hematite = 12,
    Regeneration = 13,
    Vision = 14,
};
inline constexpr size_t kItemEffectKindCount = 15;

enum class Rarity : uint8_t { Common = 0, Uncommon = 1, Rare = 2, Legendary = 3 };

// One 32-bit value: a float for the multiplier kinds, a signed integer for
// armor, Hematite and regeneration, 0 for the kinds without a value.
struct Item {
    ItemEffectKind kind_id = ItemEffectKind::ExtraProjectile;
    UnitType unit_type = UnitType::Square;
    uint32_t value_bits = 0;

    float value_f() const { return std::bit_cast<float>(value_bits); }
    int32_t value_i() const { return std::bit_cast<int32_t>(value_bits); }
    static Item with_float(ItemEffectKind k, UnitType t, float v) { return Item{k, t, std::bit_cast<uint32_t>(v)}; }
    static Item with_int(ItemEffectKind k, UnitType t, int32_t v) { return Item{k, t, std::bit_cast<uint32_t>(v)}; }
    friend bool operator==(const Item&, const Item&) = default;
};

// Fields in the order of their JSON form.
struct PlayerBuffs {
    uint32_t extra_projectiles = 0;
    bool ballistics = false;
    std::array<float, 3> damage_mult{1.0f, 1.0f, 1.0f};
    std::array<float, 3> speed_mult{1.0f, 1.0f, 1.0f};
    std::array<int32_t, 3> armor{};
    std::array<float, 3> spawn_rate_mult{1.0f, 1.0f, 1.0f};
    std::array<float, 3> hp_mult{1.0f, 1.0f, 1.0f};
    std::vector<std::string> collected_items;
    float circle_range_mult = 1.0f;
    float circle_fire_speed_mult = 1.0f;
    bool splash_damage = false;
    std::array<bool, 3> cleave{};
    float resource_rate_mult = 1.0f;
    int32_t health_regen = 0;
    float vision_mult = 1.0f;
    int32_t pending_hematite = 0;
    friend bool operator==(const PlayerBuffs&, const PlayerBuffs&) = default;
};

struct DroppedItem {
    EntityId id = 0;
    float x = 0.0f;
    float y = 0.0f;
    Item item;
    Rarity rarity = Rarity::Common;
    friend bool operator==(const DroppedItem&, const DroppedItem&) = default;
};

}  // namespace quillmar

namespace quillmar {

std::pair<Item, Rarity> roll_loot(GameRng& rng, StarTier tier);
void pick_up_dropped_items(std::vector<DroppedItem>& items, const std::vector<Unit>& units,
                           std::array<PlayerBuffs, kMaxSeats>& buffs);

}  // namespace quillmar
