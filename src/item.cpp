/*
 * Turns random draws into loot items, describes items in words and folds them into a seat's buffs.
 * A roll first picks a rarity from the star tier, then an effect from the pool for that rarity.
 * The pickup pass hands each item in reach to apply_item, which builds the item's text before it
 * changes a buff, because building it also rejects unknown kinds. Rolls share the caller's
 * generator, so the number and order of draws decide what later rolls give.
 */
#include "item.h"

#include <charconv>
#include <cmath>
#include <string>

#include "convert.h"
#include "fmath.h"

namespace quillmar {

namespace {

// Upper bounds of e = U(100) for Common, Uncommon and Rare; Legendary above.
struct RarityBands {
    // The bounds are exclusive: with the Weak row, e = 64 is Common and e = 65 is already
    // Uncommon.
    uint32_t common;
    uint32_t uncommon;
    uint32_t rare;
};
// Rows are indexed by the numeric value of StarTier. The gaps between bounds are the odds in
// percent: Weak gives 65, 25, 8 and 2, Strong gives 15, 30, 35 and 20. Each row must rise from
// left to right, since the tests run in that order.
constexpr std::array<RarityBands, 3> kRarityBands{{
    {65, 90, 98},  // Weak
    {40, 75, 93},  // Medium
    {15, 45, 80},  // Strong
}};

Rarity rarity_for(StarTier tier, uint32_t e) {
    const size_t t = idx(tier) < kRarityBands.size() ? idx(tier) : idx(StarTier::Strong);
    const RarityBands& b = kRarityBands[t];
    if (e < b.common) return Rarity::Common;
    if (e < b.uncommon) return Rarity::Uncommon;
    if (e < b.rare) return Rarity::Rare;
    return Rarity::Legendary;
}

// One row of the table drawn by g = U(10), with the values for Common,
// Uncommon and Rare. A kind uses either the float or the integer values.
struct EffectRow {
    ItemEffectKind kind;
    std::array<float, 3> f;
    std::array<int32_t, 3> i;
};

// Items keep and compare the exact bits of their value, so writing 0.225f here would make a
// different item.
constexpr float kRareVision = 0x1.cccccep-3f;  // one step above the float nearest 0.225

// The position of a row is the draw that selects it, so reordering rows changes the loot a given
// seed yields. Columns follow the numeric order of Rarity and stop at Rare; a Legendary index
// would run past the arrays.
constexpr std::array<EffectRow, 10> kEffectRows{{
    {ItemEffectKind::Damage, {0.1f, 0.125f, 0.15f}, {}},
    {ItemEffectKind::Speed, {0.1f, 0.125f, 0.15f}, {}},
    {ItemEffectKind::Armor, {}, {2, 3, 3}},
    {ItemEffectKind::SpawnRate, {0.1f, 0.125f, 0.15f}, {}},
    {ItemEffectKind::HitPoints, {0.1f, 0.125f, 0.15f}, {}},
    {ItemEffectKind::CircleAttackSpeed, {0.1f, 0.125f, 0.15f}, {}},
    {ItemEffectKind::ResourceIncome, {0.1f, 0.125f, 0.15f}, {}},
    {ItemEffectKind::Vision, {0.15f, 0.1875f, kRareVision}, {}},
    {ItemEffectKind::Hematite, {}, {1000, 1500, 2000}},
    {ItemEffectKind::Regeneration, {}, {1, 2, 3}},
}};

// Draws t = U(3), then g = U(10); t is kept only where the effect names a type.
Item roll_table_item(GameRng& rng, Rarity rarity) {
    // Drawn even when the effect turns out to name no type. Skipping it then would shift the draws
    // that follow.
    const auto t = static_cast<UnitType>(rng.gen_below(3));
    const EffectRow& row = kEffectRows[rng.gen_below(10)];
    const size_t r = static_cast<size_t>(rarity);
    // Kinds without a type get Square as a filler, so equal effects compare equal and the type
    // check in apply_item still passes.
    const UnitType type = item_names_unit_type(row.kind) ? t : UnitType::Square;
    if (item_value_is_float(row.kind)) return Item::with_float(row.kind, type, row.f[r]);
    return Item::with_int(row.kind, type, row.i[r]);
}

// Four effects with equal odds. Cleave spends one more draw to choose Square or Triangle, never
// Circle, so this uses one or two draws.
Item roll_legendary_item(GameRng& rng) {
    switch (rng.gen_below(4)) {
        case 0: return Item{ItemEffectKind::Ballistics, UnitType::Square, 0};
        case 1: {
            const UnitType type = rng.gen_below(2) == 0 ? UnitType::Square : UnitType::Triangle;
            return Item{ItemEffectKind::Cleave, type, 0};
        }
        case 2: return Item{ItemEffectKind::ExtraProjectile, UnitType::Square, 0};
        default: return Item{ItemEffectKind::Splash, UnitType::Square, 0};
    }
}

size_t unit_type_slot(UnitType t) {
    if (idx(t) >= kUnitTypeCount) fault("unit type index out of range");
    return idx(t);
}

// Nearest integer to v, halves to even. |v| >= 2^23 is already whole, and
// below that v - floor(v) is exact.
float round_half_even(float v) {
    if (!std::isfinite(v)) return v;
    const float lo = ffloor(v);
    const float frac = v - lo;
    if (frac > 0.5f) return lo + 1.0f;
    if (frac < 0.5f) return lo;
    // Exactly halfway, the even neighbour wins: 12.5 gives 12 and 13.5 gives 14. It holds below
    // zero too: -2.5 has floor -3, which is odd, so the result is -2.
    return std::fmod(lo, 2.0f) == 0.0f ? lo : lo + 1.0f;
}

// value x 100 in 32-bit floats, printed as a whole number.
void append_percent(std::string& out, float value) {
    // The text is rounded but the buff is not: 0.125 shows as 12 and 0.1875 as 19, while
    // apply_item adds the full fraction.
    const float product = value * 100.0f;
    const float whole = round_half_even(product) + 0.0f;  // -0 prints as 0
    // A finite float without decimals needs at most a sign and 39 digits, so it fits and the error
    // code is not read.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, whole, std::chars_format::fixed, 0);
    out.append(buf, res.ptr);
}

}  // namespace

// The first draw settles the rarity, the rest the item. Common and Uncommon take three draws in
// all, Rare two or four, Legendary two or three.
std::pair<Item, Rarity> roll_loot(GameRng& rng, StarTier tier) {
    const Rarity rarity = rarity_for(tier, rng.gen_below(100));
    switch (rarity) {
        case Rarity::Common:
        case Rarity::Uncommon: return {roll_table_item(rng, rarity), rarity};
        case Rarity::Rare:
            // One chance in 11 for an effect the table lacks. The other ten share the table's ten
            // rows, so all eleven Rare kinds are equally likely.
            if (rng.gen_below(11) == 10) return {Item::with_float(ItemEffectKind::CircleRange, UnitType::Square, 0.2f), rarity};
            return {roll_table_item(rng, rarity), rarity};
        case Rarity::Legendary: break;
    }
    return {roll_legendary_item(rng), Rarity::Legendary};
}

std::pair<Item, Rarity> roll_weak_loot(GameRng& rng) { return roll_loot(rng, StarTier::Weak); }

std::string_view unit_type_name(UnitType t) {
    // Listed in the numeric order of UnitType, which is the index.
    static constexpr std::array<std::string_view, kUnitTypeCount> kNames{"Square", "Circle", "Triangle"};
    return kNames[unit_type_slot(t)];
}

std::string_view rarity_name(Rarity r) {
    static constexpr std::array<std::string_view, 4> kNames{"Common", "Uncommon", "Rare", "Legendary"};
    return at_checked(kNames, static_cast<size_t>(r), "rarity");
}

std::string item_effect_text(const Item& item) {
    std::string out;
    // Reads the value as a float, so it serves only the kinds that store one.
    const auto pct = [&](std::string_view after) {
        out += '+';
        append_percent(out, item.value_f());
        out += after;
    };
    const auto typed_pct = [&](std::string_view what) {
        pct("% ");
        out += unit_type_name(item.unit_type);
        out += what;
    };
    switch (item.kind_id) {
        case ItemEffectKind::ExtraProjectile: out = "+1 Circle projectile"; break;
        case ItemEffectKind::Ballistics: out = "Ballistics"; break;
        case ItemEffectKind::Damage: typed_pct(" damage"); break;
        case ItemEffectKind::Speed: typed_pct(" speed"); break;
        case ItemEffectKind::Armor:
            out = "+" + std::to_string(item.value_i()) + " ";
            out += unit_type_name(item.unit_type);
            out += " armor";
            break;
        case ItemEffectKind::SpawnRate: typed_pct(" spawn rate"); break;
        case ItemEffectKind::HitPoints: typed_pct(" HP"); break;
        case ItemEffectKind::CircleRange: pct("% Circle attack range"); break;
        case ItemEffectKind::CircleAttackSpeed: pct("% Circle attack speed"); break;
        case ItemEffectKind::Splash: out = "Circles deal splash damage on impact"; break;
        case ItemEffectKind::Cleave:
            out = unit_type_name(item.unit_type);
            out += " cleave (cone attack on every hit)";
            break;
        case ItemEffectKind::ResourceIncome: pct("% resource income rate"); break;
        case ItemEffectKind::Hematite: out = "+" + std::to_string(item.value_i()) + " Hematite"; break;
        case ItemEffectKind::Regeneration:
            out = "Units regenerate " + std::to_string(item.value_i()) + " HP every 30 ticks";
            break;
        case ItemEffectKind::Vision: pct("% unit vision range"); break;
        // apply_item relies on this to stop an unknown kind before any buff changes.
        default: fault("item kind index out of range");
    }
    return out;
}

// Multiplier bonuses add up rather than compound: two Square damage items of 0.125 take the
// multiplier from 1 to 1.25, not 1.265625.
void apply_item(PlayerBuffs& buffs, const Item& item, Rarity rarity) {
    // Every check comes before the first change, so a fault leaves the buffs whole.
    const size_t t = unit_type_slot(item.unit_type);
    std::string text = item_effect_text(item);
    text += " (";
    text += rarity_name(rarity);
    text += ')';
    buffs.collected_items.push_back(std::move(text));

    // Both are readings of the same 32 bits, and just the one that fits the kind means anything.
    // Each case below must use the matching one.
    const float f = item.value_f();
    const int32_t i = item.value_i();
    switch (item.kind_id) {
        case ItemEffectKind::ExtraProjectile: buffs.extra_projectiles = sat_add(buffs.extra_projectiles, 1U); break;
        case ItemEffectKind::Ballistics: buffs.ballistics = true; break;
        case ItemEffectKind::Damage: buffs.damage_mult[t] += f; break;
        case ItemEffectKind::Speed: buffs.speed_mult[t] += f; break;
        case ItemEffectKind::Armor: buffs.armor[t] = wrap_add(buffs.armor[t], i); break;
        case ItemEffectKind::SpawnRate: buffs.spawn_rate_mult[t] += f; break;
        case ItemEffectKind::HitPoints: buffs.hp_mult[t] += f; break;
        case ItemEffectKind::CircleRange: buffs.circle_range_mult += f; break;
        case ItemEffectKind::CircleAttackSpeed: buffs.circle_fire_speed_mult += f; break;
        case ItemEffectKind::Splash: buffs.splash_damage = true; break;
        case ItemEffectKind::Cleave: buffs.cleave[t] = true; break;
        case ItemEffectKind::ResourceIncome: buffs.resource_rate_mult += f; break;
        // The amount gathers here; this function does not touch the seat's resources.
        case ItemEffectKind::Hematite: buffs.pending_hematite = wrap_add(buffs.pending_hematite, i); break;
        case ItemEffectKind::Regeneration: buffs.health_regen = wrap_add(buffs.health_regen, i); break;
        case ItemEffectKind::Vision: buffs.vision_mult += f; break;
    }
}

void pick_up_dropped_items(std::vector<DroppedItem>& items, const std::vector<Unit>& units,
                           std::array<PlayerBuffs, kMaxSeats>& buffs) {
    // 25 squared, compared with the squared distance to avoid a root. The edge counts: a unit 15
    // and 20 away on the two axes gives 225 + 400 = 625 and takes the item.
    constexpr float kPickupRangeSq = 625.0f;
    size_t kept = 0;
    for (size_t n = 0; n < items.size(); ++n) {
        const DroppedItem& d = items[n];
        const Unit* taker = nullptr;
        for (const Unit& u : units) {
            if (dist_sq(u.x, u.y, d.x, d.y) <= kPickupRangeSq) {
                taker = &u;
                // The first unit in reach wins even if a later one is nearer. One unit can take
                // several items in a pass.
                break;
            }
        }
        if (taker != nullptr) {
            apply_item(at_checked(buffs, taker->owner, "seat"), d.item, d.rarity);
            continue;
        }
        // Closes the gaps in place. If the first of three items is taken, the second moves to slot
        // 0 and the third to slot 1, and the resize drops the stale last slot. kept never passes
        // n, so no unread item is overwritten.
        if (kept != n) items[kept] = d;
        ++kept;
    }
    items.resize(kept);
}

}  // namespace quillmar
