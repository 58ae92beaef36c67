// get_state and the entity view classes PyUnit, PyBuilding, PyStar,
// PyResourceNode and PyDroppedItem: plain records behind read-only attributes.
#include "views.h"

#include <array>
#include <string>

#include "bot_obs.h"
#include "convert.h"
#include "game.h"
#include "layer/boundary.h"
#include "module.h"
#include "places.h"

namespace quillmar::pyapi {

namespace {

// The observation record's fields, and what only the views show.
struct UnitView : UnitObs {
    // Both fields keep 0 for enemy units, since unit_view fills them for own units only. A 0 on an
    // enemy therefore says nothing about its real cooldown or stance.
    uint32_t attack_cooldown = 0;
    uint8_t stance = 0;
};

struct BuildingView : BuildingObs {
    bool is_own = false;
};

struct StarView : StarObs {
    bool is_aggroed = false;
};

// state_dict fills this record by position, so the order of the fields matters there. The defaults
// describe a neutral node: control 0 and owner -1.
struct ResourceNodeView {
    float x = 0.0f;
    float y = 0.0f;
    float richness = 0.0f;
    int32_t control = 0;
    int32_t owner_player_id = -1;
    bool contested = false;
};

// Also filled by position in state_dict; the description is made as text when the snapshot is
// taken and does not follow the item afterwards.
struct DroppedItemView {
    uint32_t id = 0;
    float x = 0.0f;
    float y = 0.0f;
    std::string description;
};

// A getter of one member: a new Python value from the stored field.
template <typename T, auto Member>
PyObject* field(PyObject* self, void*) {
    // Reads the record stored inside the Python object, not the running game, so an attribute
    // keeps the value it had when state_dict was called. The class being read must have been
    // defined with the same T, because borrow takes the object's state as that type.
    return py::boundary([&] { return py::to_py((*py::borrow<T>(self)).*Member); });
}

// T is passed apart from the member pointer because many fields are inherited: the type of
// &UnitView::x names the base UnitObs, while the stored object is a UnitView. The attribute's
// Python name is the C++ member's name, so renaming a member changes the Python interface.
#define QUILLMAR_FIELD(T, name, doc) {#name, &field<T, &T::name>, doc}

// The table takes its fields from UnitObs and UnitView alike. A new field in either stays
// invisible to Python until it has a line here.
constexpr py::Attribute kUnitAttributes[] = {
    QUILLMAR_FIELD(UnitView, id, nullptr),
    QUILLMAR_FIELD(UnitView, x, nullptr),
    QUILLMAR_FIELD(UnitView, y, nullptr),
    QUILLMAR_FIELD(UnitView, unit_type, "0=Square, 1=Circle, 2=Triangle"),
    QUILLMAR_FIELD(UnitView, hp, nullptr),
    QUILLMAR_FIELD(UnitView, max_hp, nullptr),
    QUILLMAR_FIELD(UnitView, has_target, nullptr),
    QUILLMAR_FIELD(UnitView, attack_moving, nullptr),
    QUILLMAR_FIELD(UnitView, attack_cooldown, "Ticks until this unit can attack again (0 = ready)."),
    QUILLMAR_FIELD(UnitView, stance, "0=Attack (aggressive), 1=Defensive"),
    QUILLMAR_FIELD(UnitView, owner,
                   "Owning player slot (0-based). Real owner even for enemy units, so\n"
                   "multiplayer observations are not collapsed into one enemy bucket."),
    QUILLMAR_FIELD(UnitView, facing, "Heading in radians (visible for own + enemy units)."),
    QUILLMAR_FIELD(UnitView, target_id,
                   "EntityId of this unit's attack target, or -1 if none. Own units only\n"
                   "(enemy intent is hidden \u2192 -1)."),
    QUILLMAR_FIELD(UnitView, dest_x, "Move destination x, or -1 if none. Own units only (enemy \u2192 -1)."),
    QUILLMAR_FIELD(UnitView, dest_y, "Move destination y, or -1 if none. Own units only (enemy \u2192 -1)."),
};

// BuildingView adds just is_own to the observation record; the remaining entries read BuildingObs.
constexpr py::Attribute kBuildingAttributes[] = {
    QUILLMAR_FIELD(BuildingView, id, nullptr),
    QUILLMAR_FIELD(BuildingView, x, nullptr),
    QUILLMAR_FIELD(BuildingView, y, nullptr),
    QUILLMAR_FIELD(BuildingView, kind, "0=Squarracks, 1=Circhery, 2=Triables, 3=Hematite, 4=ArrowTower"),
    QUILLMAR_FIELD(BuildingView, hp, nullptr),
    QUILLMAR_FIELD(BuildingView, max_hp, nullptr),
    QUILLMAR_FIELD(BuildingView, spawn_toggle, nullptr),
    QUILLMAR_FIELD(BuildingView, spawn_progress, nullptr),
    QUILLMAR_FIELD(BuildingView, upgrades,
                   "[SpawnRate, WeaponDamage, Armor, MoveSpeed, MiningRate, HealingAura]\n"
                   "Enemy buildings: always all-zero (upgrades are hidden by FOW)."),
    QUILLMAR_FIELD(BuildingView, is_own, "True for own buildings, False for visible enemy buildings."),
    QUILLMAR_FIELD(BuildingView, owner, "Owning player slot (0-based). Real owner even for enemy buildings."),
};

constexpr py::Attribute kStarAttributes[] = {
    QUILLMAR_FIELD(StarView, id, nullptr),
    QUILLMAR_FIELD(StarView, x, nullptr),
    QUILLMAR_FIELD(StarView, y, nullptr),
    QUILLMAR_FIELD(StarView, hp, nullptr),
    QUILLMAR_FIELD(StarView, max_hp, nullptr),
    QUILLMAR_FIELD(StarView, tier, "0=Weak, 1=Medium, 2=Strong"),
    QUILLMAR_FIELD(StarView, is_aggroed, "True when the star has aggro'd a player and is actively chasing."),
};

constexpr py::Attribute kResourceNodeAttributes[] = {
    QUILLMAR_FIELD(ResourceNodeView, x, nullptr),
    QUILLMAR_FIELD(ResourceNodeView, y, nullptr),
    QUILLMAR_FIELD(ResourceNodeView, richness, nullptr),
    QUILLMAR_FIELD(ResourceNodeView, control, "1=controlled by this player, 0=neutral, -1=controlled by enemy"),
    QUILLMAR_FIELD(ResourceNodeView, owner_player_id,
                   "Owning player slot (0-based), or -1 if neutral. Absolute attribution\n"
                   "(unlike `control`, which is relative to the observer)."),
    QUILLMAR_FIELD(ResourceNodeView, contested, "True when >=2 players have units within CAPTURE_RADIUS (contested)."),
};

constexpr py::Attribute kDroppedItemAttributes[] = {
    QUILLMAR_FIELD(DroppedItemView, id, nullptr),
    QUILLMAR_FIELD(DroppedItemView, x, nullptr),
    QUILLMAR_FIELD(DroppedItemView, y, nullptr),
    QUILLMAR_FIELD(DroppedItemView, description, "Human-readable description, e.g. \"+20% Square damage\"."),
};

#undef QUILLMAR_FIELD

// The definition refers to the attribute table, which is static and so outlives the class. State
// type and table have to match: kPyUnit goes with UnitView here and in py_unit_class.
const py::ClassDef kPyUnit{.name = "PyUnit",
                           .doc = "A unit visible to the requesting player.\n"
                                  "Own units are always included; enemy units are FOW-filtered.",
                           .attributes = kUnitAttributes};
const py::ClassDef kPyBuilding{.name = "PyBuilding",
                               .doc = "A building visible to the requesting player.\n"
                                      "Own buildings are always included; enemy buildings are FOW-filtered.",
                               .attributes = kBuildingAttributes};
const py::ClassDef kPyStar{.name = "PyStar",
                           .doc = "A neutral star/PVE enemy visible to the requesting player (FOW-filtered).",
                           .attributes = kStarAttributes};
const py::ClassDef kPyResourceNode{.name = "PyResourceNode",
                                   .doc = "A resource node. Always visible (nodes appear on everyone's minimap).",
                                   .attributes = kResourceNodeAttributes};
const py::ClassDef kPyDroppedItem{.name = "PyDroppedItem",
                                  .doc = "A dropped item lying on the ground, FOW-filtered.",
                                  .attributes = kDroppedItemAttributes};

// Visible when the point's cell holds a byte equal to 1; an empty grid sees all.
bool visible(const Game& game, const std::vector<uint8_t>& grid, float x, float y) {
    // An empty grid is the case without fog, so every point counts as seen, even one outside the
    // map.
    if (grid.empty()) return true;
    const uint64_t col = f2u64(x / game.map.cell_size);
    const uint64_t row = f2u64(y / game.map.cell_size);
    // Column and row are tested separately before they are combined. With a width of 10, column 12
    // of row 0 would otherwise read cell 12, which is column 2 of row 1.
    if (col >= game.map.grid_width || row >= game.map.grid_height) return false;
    // Cells are stored row by row: column 2 of row 3 in a grid 10 wide is cell 32.
    return grid[static_cast<size_t>(col + row * game.map.grid_width)] == 1;
}

UnitView unit_view(const Unit& u, bool own) {
    // The braces initialise the UnitObs base from the returned record and leave the two added
    // fields at their defaults. The own flag goes to unit_obs as well, which decides what the base
    // fields reveal.
    UnitView v{unit_obs(u, own)};
    if (own) {
        v.attack_cooldown = u.attack_cooldown;
        v.stance = static_cast<uint8_t>(u.stance);
    }
    return v;
}

BuildingView building_view(const Building& b, bool own) {
    BuildingView v{building_obs(b, own)};
    v.is_own = own;
    return v;
}

}  // namespace

// Adding 7 before the division rounds up, so 10 cells need 2 bytes and no cells give an empty
// result. Cell 9 lands in byte 1 as bit 1, and unused high bits of the last byte stay 0.
std::vector<uint8_t> pack_bool_bits(const std::vector<uint8_t>& cells) {
    std::vector<uint8_t> out((cells.size() + 7) / 8, 0);
    for (size_t i = 0; i < cells.size(); ++i) {
        if (cells[i] != 0) out[i / 8] = static_cast<uint8_t>(out[i / 8] | (1u << (i % 8)));
    }
    return out;
}

// Builds the snapshot in one pass per list, copying what Python will see into new objects; later
// ticks of the game do not change it. Own units and buildings go in without a visibility test,
// while enemies, stars and items must lie in a visible cell. Lists keep the order of the engine's
// containers.
py::Ref state_dict(const Game& game, size_t num_players, uint64_t seat) {
    // These are references into the game, so no grid is copied until pack_bool_bits runs. The
    // checked access comes first, which stops a bad seat before any list is built.
    const std::vector<uint8_t>& grid = at_checked(game.visible, seat, "seat").cells;
    const std::vector<uint8_t>& explored = at_checked(game.explored, seat, "seat").cells;

    py::List my_units, my_buildings, enemy_units, enemy_buildings, stars, nodes, items;
    for (const Unit& u : game.units) {
        if (u.owner == seat) my_units.append(py::create(unit_view(u, true)));
    }
    for (const Building& b : game.buildings) {
        if (b.owner == seat) my_buildings.append(py::create(building_view(b, true)));
    }
    // A second pass over the same units, with the owner test reversed, so a unit appears in
    // exactly one of the two lists if it is listed at all.
    for (const Unit& u : game.units) {
        if (u.owner != seat && visible(game, grid, u.x, u.y)) enemy_units.append(py::create(unit_view(u, false)));
    }
    for (const Building& b : game.buildings) {
        if (b.owner != seat && visible(game, grid, b.x, b.y)) {
            enemy_buildings.append(py::create(building_view(b, false)));
        }
    }
    for (const Star& s : game.stars) {
        if (!visible(game, grid, s.x, s.y)) continue;
        StarView v;
        v.id = s.id;
        v.x = s.x;
        v.y = s.y;
        v.hp = s.hp;
        v.max_hp = s.max_hp;
        v.tier = static_cast<uint8_t>(s.tier);
        v.is_aggroed = s.is_aggroed;
        stars.append(py::create(v));
    }
    // Nodes have no visibility test, so control, owner and contested are reported even under fog.
    for (const ResourceNode& n : game.map.resource_nodes) {
        // Starts as neutral: control 0 and owner -1 stand unless an owner is found below.
        ResourceNodeView v{n.x, n.y, n.richness, 0, -1, node_contested(game.units, n.x, n.y)};
        // Tests whether an owner is present, not its number, so slot 0 counts as an owner. With
        // slot 2 in control, seat 2 sees control 1 and another seat sees -1, while both read
        // owner_player_id 2.
        if (n.controlled_by) {
            v.control = *n.controlled_by == seat ? 1 : -1;
            v.owner_player_id = *n.controlled_by;
        }
        nodes.append(py::create(v));
    }
    for (const DroppedItem& d : game.dropped_items) {
        if (visible(game, grid, d.x, d.y)) items.append(py::create(DroppedItemView{d.id, d.x, d.y, item_effect_text(d.item)}));
    }

    const bool over = !game.is_running();
    std::vector<uint8_t> places;
    // Ranks are worked out only for a finished match. Until then places stays empty, which also
    // makes my_placement -1.
    if (over) places = compute_finishing_ranks(game, {}, num_players);
    // The size test covers two cases at once: a match still running and a seat beyond num_players.
    const int64_t placement = seat < places.size() ? int64_t{places[seat]} : -1;
    // The match can be over without a winner, so winner_slot depends on the outcome and not on
    // game_over.
    const int64_t winner = game.outcome == kOutcomeWon ? int64_t{game.winner} : -1;
    const size_t collected = at_checked(game.buffs, seat, "seat").collected_items.size();

    py::Dict d;
    // With an empty visibility grid fow_grid comes out empty too; a reader has to take that as no
    // fog rather than as nothing visible.
    d.set("tick", game.tick)
        .set("player_slot", seat)
        .set("resources", at_checked(game.resources, seat, "seat"))
        .set("game_over", over)
        .set("winner_slot", winner)
        .set("finishing_ranks", places)
        .set("my_placement", placement)
        .set("fow_grid", pack_bool_bits(grid))
        .set("explored_grid", pack_bool_bits(explored))
        .set("my_units", my_units)
        .set("my_buildings", my_buildings)
        .set("enemy_units", enemy_units)
        .set("enemy_buildings", enemy_buildings)
        .set("visible_stars", stars)
        .set("resource_nodes", nodes)
        .set("visible_items", items)
        .set("items_collected", collected)
        .set("world_width", 2500.0f)
        .set("world_height", 2500.0f);
    return d.ref();
}

// The module argument is not needed here, but the signature is the one module.cpp expects of a
// class file. The template argument fixes the state type that field() later borrows, so it must be
// the T used in the attribute table.
py::Ref py_unit_class(PyObject*) { return py::define_class<UnitView>(kPyUnit); }
py::Ref py_building_class(PyObject*) { return py::define_class<BuildingView>(kPyBuilding); }
py::Ref py_star_class(PyObject*) { return py::define_class<StarView>(kPyStar); }
py::Ref py_resource_node_class(PyObject*) { return py::define_class<ResourceNodeView>(kPyResourceNode); }
py::Ref py_dropped_item_class(PyObject*) { return py::define_class<DroppedItemView>(kPyDroppedItem); }

}  // namespace quillmar::pyapi
