// game_specs() and economy_constants(): the rules as fresh dictionaries.
#include "rules_tables.h"

#include "layer/boundary.h"
#include "module.h"

namespace quillmar::pyapi {

namespace {

// Both functions build on this helper: economy_constants() returns the four entries as they are,
// while game_specs_dict adds two more to the dictionary it gets. A new dictionary is built on each
// call, so those additions never show up in economy_constants().
py::Dict economy_dict() {
    py::Dict d;
    d.set("starting_bankroll", kStartingBankroll)
        .set("small_blind", kSmallBlind)
        .set("big_blind", kBigBlind)
        .set("min_raise", kMinRaise);
    return d;
}

py::Dict units_dict() {
    py::Dict units;
    // One index picks the rules row, the key and the reported type_id, so kUnitRules and kUnitKeys
    // must both stay in UnitType order.
    for (size_t t = 0; t < kUnitTypeCount; ++t) {
        const UnitRules& u = kUnitRules[t];
        py::Dict d;
        d.set("type_id", t)
            .set("max_hp", u.max_hp)
            .set("attack", u.attack)
            .set("speed", u.speed)
            .set("cost", u.cost)
            .set("production_ticks", u.production_ticks)
            .set("attack_range", u.attack_range)
            .set("vision", u.vision)
            .set("building_damage_mult", u.building_damage_mult)
            .set("beats", kUnitKeys[idx(u.beats)]);
        units.set(kUnitKeys[t], d);
    }
    return units;
}

py::Dict buildings_dict() {
    py::Dict buildings;
    for (size_t k = 0; k < kBuildingKeys.size(); ++k) {
        // The cast holds only while kBuildingKeys, kBuildingRules and BuildingKind share one
        // order.
        const auto kind = static_cast<BuildingKind>(k);
        const BuildingRules& b = kBuildingRules[k];
        py::List upgrades;
        for (UpgradeKind u : b.valid_upgrades) upgrades.append(kUpgradeKeys[idx(u)]);
        py::Dict d;
        // The produces entry indexes the unit keys with the building's own number. That works
        // because the producers come first and in unit order: 0 squarracks gives square, 1
        // circhery gives circle, 2 triables gives triangle. The condition also guards the lookup,
        // since 3 or 4 would run past the three unit keys.
        d.set("kind_id", k)
            .set("max_hp", building_max_hp(kind))
            .set("is_military", is_producer(kind))
            .set("produces", is_producer(kind) ? std::optional<const char*>(kUnitKeys[k]) : std::nullopt)
            .set("vision", b.vision)
            .set("valid_upgrades", upgrades);
        // These four keys exist for the arrow tower alone, so Python code that walks the buildings
        // has to expect them to be absent elsewhere.
        if (kind == BuildingKind::ArrowTower) {
            d.set("fire_range", kTowerFireRange)
                .set("arrow_count", kTowerArrowCount)
                .set("arrow_damage", kTowerArrowDamage)
                .set("fire_cooldown", kTowerFireCooldown);
        }
        buildings.set(kBuildingKeys[k], d);
    }
    return buildings;
}

py::Dict upgrades_dict() {
    py::Dict upgrades;
    for (size_t k = 0; k < kUpgradeKindCount; ++k) {
        const UpgradeRules& u = kUpgradeRules[k];
        py::Dict d;
        // The index is also the position of the upgrade in the upgrades attribute of PyBuilding,
        // as both follow the same order. An unset max_level means the upgrade has no level cap.
        d.set("index", k)
            .set("base_cost", u.base_cost)
            .set("max_level", u.max_level)
            .set("per_level", u.per_level)
            .set("effect", u.effect);
        upgrades.set(kUpgradeKeys[k], d);
    }
    return upgrades;
}

py::Dict game_specs_dict() {
    py::Dict rps;
    rps.set("win_mult", kRpsWinMult).set("lose_mult", kRpsLoseMult).set("neutral_mult", kRpsNeutralMult);
    py::Dict economy = economy_dict();
    economy.set("starting_hematite", kStartingResources).set("spawn_cost_per_tick", kSpawnCostPerTick);
    py::Dict world;
    world.set("width", kWorldWidth)
        .set("height", kWorldHeight)
        .set("unit_radius", kUnitRadius)
        .set("building_radius", kBuildingRadius)
        .set("capture_radius", kCaptureRadius)
        .set("terrain_cell_size", kCellSize);
    py::Dict specs;
    specs.set("units", units_dict())
        .set("rps", rps)
        .set("buildings", buildings_dict())
        .set("upgrades", upgrades_dict())
        .set("economy", economy)
        .set("world", world);
    return specs;
}

// Each signature serves twice, for parsing the call and in the py::Function below, which keeps the
// two in step.
constexpr py::Signature kEconomyConstantsSig{"economy_constants", "economy_constants()"};
constexpr py::Signature kGameSpecsSig{"game_specs", "game_specs()"};

PyObject* economy_constants(PyObject*, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        // Nothing is read from a; it is constructed only to check the call against a signature
        // that takes no arguments.
        py::Args a(kEconomyConstantsSig, args, kwargs);
        return economy_dict().ref();
    });
}

PyObject* game_specs(PyObject*, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kGameSpecsSig, args, kwargs);
        return game_specs_dict().ref();
    });
}

}  // namespace

// A const object at namespace scope would have internal linkage; the extern declaration in
// module.h is what lets module.cpp refer to this one.
const py::Function kEconomyConstants{
    kEconomyConstantsSig, economy_constants,
    "Chip-economy values of the betting layer (starting bankroll, blinds, minimum raise),\n"
    "the single source shared with the live match server."};

const py::Function kGameSpecs{
    kGameSpecsSig, game_specs,
    "Static rules tables: units, rps, buildings, upgrades, economy and world.\n"
    "They are the same for every match; each call returns new dictionaries."};

}  // namespace quillmar::pyapi
