// Items dropped by stars, and the per-seat buffs they grant.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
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

// Which of an item's fields its kind uses; views split the value by these.
constexpr bool item_names_unit_type(ItemEffectKind k) {
    switch (k) {
        case ItemEffectKind::Damage:
        case ItemEffectKind::Speed:
        case ItemEffectKind::Armor:
        case ItemEffectKind::SpawnRate:
        case ItemEffectKind::HitPoints:
        case ItemEffectKind::Cleave: return true;
        default: return false;
    }
}
constexpr bool item_value_is_float(ItemEffectKind k) {
    switch (k) {
        case ItemEffectKind::Damage:
        case ItemEffectKind::Speed:
        case ItemEffectKind::SpawnRate:
        case ItemEffectKind::HitPoints:
        case ItemEffectKind::CircleRange:
        case ItemEffectKind::CircleAttackSpeed:
        case ItemEffectKind::ResourceIncome:
        case ItemEffectKind::Vision: return true;
        default: return false;
    }
}
constexpr bool item_value_is_int(ItemEffectKind k) {
    return k == ItemEffectKind::Armor || k == ItemEffectKind::Hematite || k == ItemEffectKind::Regeneration;
}

// Rolls one item and its rarity for a star tier; the draws from `rng` are
// part of the rules (tiers beyond Strong roll as Strong).
std::pair<Item, Rarity> roll_loot(GameRng& rng, StarTier tier);
// The Weak tier's roll, as dealt to mulligan hands.
std::pair<Item, Rarity> roll_weak_loot(GameRng& rng);

// "Square", "Circle", "Triangle"; a type of 3 or more is a fault.
std::string_view unit_type_name(UnitType t);
// "Common", "Uncommon", "Rare", "Legendary"; beyond that is a fault.
std::string_view rarity_name(Rarity r);
// The item's effect as shown to players, e.g. "+10% Square damage".
std::string item_effect_text(const Item& item);

// Records "<effect text> (<rarity>)" in collected_items and adds the effect.
// The signed integer fields wrap as 32-bit sums; the projectile count saturates.
void apply_item(PlayerBuffs& buffs, const Item& item, Rarity rarity);

// The tick's pickup pass: each item, in list order, goes to the first unit in
// list order within 25 of it; the items left keep their order.
void pick_up_dropped_items(std::vector<DroppedItem>& items, const std::vector<Unit>& units,
                           std::array<PlayerBuffs, kMaxSeats>& buffs);

}  // namespace quillmar
