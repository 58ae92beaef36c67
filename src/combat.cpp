/*
 * Resolves a match's fighting in passes: Circle volleys and tower arrows add projectiles, one pass
 * moves and lands them, and another lets the other unit types strike in melee. The two damage
 * passes zero the shared CombatScratch, gather hits there by list index, and change hit points
 * only through apply_pending_damage, so units that kill each other in one pass both land their
 * blows. Unit searches go through unit_grid_moved, whose entries are indexes into game.units, so
 * the grid must match that list. The melee pass ends by erasing dead units and buildings, and
 * eliminate_seats then takes its count of removed producers.
 */
#include "combat.h"

#include <algorithm>
#include <cmath>

#include "convert.h"
#include "fmath.h"
#include "game.h"

namespace quillmar {

namespace {

// Squared reach of an attack, per kind of target.
struct Reach {
    float unit_sq;
    float building_sq;
    float star_sq;
};

// The squared reaches correspond to distances of 13, 33 and 44 between positions. kMeleeReachUnit
// is the same 13 unsquared, used as the radius of grid queries, so the two must change together.
constexpr float kMeleeReachUnitSq = 169.0f;
constexpr float kMeleeReachBuildingSq = 1089.0f;
constexpr float kMeleeReachStarSq = 1936.0f;
constexpr float kMeleeReachUnit = 13.0f;
constexpr Reach kMeleeReach{kMeleeReachUnitSq, kMeleeReachBuildingSq, kMeleeReachStarSq};
// Roughly the cosine of 45 degrees, so a cleave covers about 45 degrees to either side of the
// strike.
constexpr float kCleaveCone = 0.707f;
// The pass that strikes sets 18 without counting down, and the next 18 melee passes bring it to 0,
// so the following strike can come 19 passes after the last.
constexpr uint32_t kMeleeCooldown = 18;
constexpr uint32_t kAttackTimer = 6;

constexpr float kCircleBaseRange = 105.0f;
constexpr float kCircleBuildingFactor = 0.2f;
constexpr float kCircleSplashRadius = 25.0f;
// Eighteen moves cover about 120 units, a little more than the base range. A shot whose aim point
// lies farther off, through a range bonus or a lead, comes down short of it.
constexpr uint32_t kCircleMaxFlight = 18;
constexpr float kSpreadStep = 0.15f;

constexpr float kTowerRange = 180.0f;
constexpr int32_t kArrowDamage = 15;
// About 213 units of flight, which leaves room beyond the range of 180 for an aim point that leads
// a departing target.
constexpr uint32_t kArrowMaxFlight = 32;
constexpr float kArrowGap = 3.5f;
constexpr uint32_t kTowerCooldown = 24;

constexpr float kLandUnit = 7.0f;
// Must stay the square root of kLandBuildingSq (27 * 27 = 729): this one sizes the grid query, the
// other decides the hit.
constexpr float kLandBuilding = 27.0f;
constexpr float kLandBuildingSq = 729.0f;
constexpr float kLandStarSq = 1444.0f;
constexpr float kStarSplashDefault = 25.0f;

constexpr float kWorldLimit = 2500.0f;

// The type each unit type beats, indexed by UnitType.
constexpr std::array<UnitType, kUnitTypeCount> kBeats{UnitType::Triangle, UnitType::Square, UnitType::Circle};

// Saturates, so that many large hits on one target cannot wrap to a negative sum, which
// apply_pending_damage would skip.
void add_pending(int32_t& slot, int32_t damage) { slot = sat_add(slot, damage); }

float length(Vec2 from, Vec2 to) { return fsqrt(dist_sq(to.x, to.y, from.x, from.y)); }

// Keeps NaN as NaN, like the rest of the arithmetic.
float clamp_world(float v) { return std::min(std::max(v, 0.0f), kWorldLimit); }

// Ceil of a flight distance in moves, as an unsigned count within [1, cap].
uint32_t flight_ticks(float distance, uint32_t cap) {
    // For example 100 / 6.6675 is 14.998, giving 15 moves. Rounding up means an uncapped shot
    // overshoots its aim point by less than one move, 6.6675, which is still inside kLandUnit. The
    // lower bound of 1 gives even a point-blank shot one move.
    const uint32_t k = f2u32(std::ceil(distance / kProjectileSpeed));
    return std::clamp(k, 1U, cap);
}

struct Nearest {
    uint32_t index = 0;
    float d2 = 0.0f;
};

// The nearest unit within r of c that accept admits; the first met wins a tie.
template <typename Accept>
std::optional<Nearest> nearest_unit_near(const SpatialGrid& grid, const std::vector<Unit>& units, Vec2 c, float r,
                                         Accept accept) {
    const float r2 = r * r;
    std::optional<Nearest> best;
    // The grid only narrows the candidates; the distance test below makes the circle exact, with
    // its edge included.
    for (uint32_t i : query_grid_cells(grid, c.x, c.y, r)) {
        const Unit& u = at_checked(units, i, "unit");
        if (!accept(i, u)) continue;
        const float d2 = dist_sq(c.x, c.y, u.x, u.y);
        // The strict comparison keeps the earlier of two equally near units, so the result depends
        // on the grid's walk order. Changing that order can change who is hit.
        if (d2 <= r2 && (!best || d2 < best->d2)) best = Nearest{i, d2};
    }
    return best;
}

// Every unit within r of c, in walk order.
template <typename Visit>
void for_units_near(const SpatialGrid& grid, const std::vector<Unit>& units, Vec2 c, float r, Visit visit) {
    const float r2 = r * r;
    for (uint32_t i : query_grid_cells(grid, c.x, c.y, r)) {
        const Unit& u = at_checked(units, i, "unit");
        if (dist_sq(c.x, c.y, u.x, u.y) <= r2) visit(i, u);
    }
}

enum class TargetKind : uint8_t { Unit, Building, Star };

struct TargetRef {
    TargetKind kind = TargetKind::Unit;
    uint32_t index = 0;
};

// Builds the sorted (id, index) list that find_target searches. The indexes hold only while
// game.units is neither reordered nor shortened, which is why each pass starts with its own
// ids_ready flag set to false.
void index_unit_ids(CombatScratch& scratch, const std::vector<Unit>& units) {
    scratch.unit_ids.clear();
    for (size_t i = 0; i < units.size(); ++i) scratch.unit_ids.emplace_back(units[i].id, static_cast<uint32_t>(i));
    // Units mostly stand in creation order, so by id already; the pairs are
    // distinct, so either way there is one sorted order.
    if (!std::is_sorted(scratch.unit_ids.begin(), scratch.unit_ids.end())) {
        std::sort(scratch.unit_ids.begin(), scratch.unit_ids.end());
    }
}

// An attack target's id, looked up among the units, then the buildings, then
// the stars. The unit index is built on the first lookup of a pass.
std::optional<TargetRef> find_target(Game& game, bool& ids_ready, EntityId id) {
    CombatScratch& sc = game.combat;
    if (!ids_ready) {
        index_unit_ids(sc, game.units);
        ids_ready = true;
    }
    // Pairs compare by id first and 0 is the lowest index, so this lands on the first entry with
    // the id, or on the next higher id when there is none. Hence the equality test that follows.
    const auto it = std::lower_bound(sc.unit_ids.begin(), sc.unit_ids.end(), std::pair<EntityId, uint32_t>{id, 0});
    if (it != sc.unit_ids.end() && it->first == id) return TargetRef{TargetKind::Unit, it->second};
    for (size_t i = 0; i < game.buildings.size(); ++i) {
        if (game.buildings[i].id == id) return TargetRef{TargetKind::Building, static_cast<uint32_t>(i)};
    }
    for (size_t i = 0; i < game.stars.size(); ++i) {
        if (game.stars[i].id == id) return TargetRef{TargetKind::Star, static_cast<uint32_t>(i)};
    }
    // An id that is in none of the lists, such as that of a unit already erased, gives no target
    // rather than an error.
    return std::nullopt;
}

Vec2 position_of(const Game& game, TargetRef t) {
    switch (t.kind) {
        case TargetKind::Unit: {
            const Unit& u = at_checked(game.units, t.index, "unit");
            return Vec2{u.x, u.y};
        }
        case TargetKind::Building: {
            const Building& b = at_checked(game.buildings, t.index, "building");
            return Vec2{b.x, b.y};
        }
        case TargetKind::Star: {
            const Star& s = at_checked(game.stars, t.index, "star");
            return Vec2{s.x, s.y};
        }
    }
    return Vec2{};
}

// Whether a looked-up attack target may be hit by seat from p: not its own,
// and within the reach of its kind (a star has no owner).
bool target_admissible(const Game& game, TargetRef t, uint8_t seat, Vec2 p, const Reach& reach) {
    // position_of checks the index against its list, so the unchecked indexing in the switch below
    // relies on this call coming first.
    const Vec2 q = position_of(game, t);
    const float d2 = dist_sq(p.x, p.y, q.x, q.y);
    switch (t.kind) {
        case TargetKind::Unit: return game.units[t.index].owner != seat && d2 <= reach.unit_sq;
        case TargetKind::Building: return game.buildings[t.index].owner != seat && d2 <= reach.building_sq;
        case TargetKind::Star: return d2 <= reach.star_sq;
    }
    return false;
}

std::optional<Nearest> nearest_enemy_near(const Game& game, uint8_t seat, Vec2 p, float r) {
    return nearest_unit_near(game.unit_grid_moved, game.units, p, r,
                             [seat](uint32_t, const Unit& u) { return u.owner != seat; });
}

// Keeps the first of equally near candidates, across kinds too.
struct BestTarget {
    std::optional<TargetRef> ref;
    float d2 = 0.0f;
    // Requires squared distances throughout. Because only a strictly nearer candidate replaces the
    // current one, the order in which callers offer kinds decides ties.
    void offer(TargetKind kind, uint32_t index, float cand_d2) {
        if (!ref || cand_d2 < d2) {
            ref = TargetRef{kind, index};
            d2 = cand_d2;
        }
    }
    void offer_building(const Game& game, uint32_t i, uint8_t seat, Vec2 p, float r2) {
        const Building& b = at_checked(game.buildings, i, "building");
        const float cand = dist_sq(p.x, p.y, b.x, b.y);
        if (b.owner != seat && cand <= r2) offer(TargetKind::Building, i, cand);
    }
    void offer_stars(const Game& game, Vec2 p, float r2) {
        for (size_t i = 0; i < game.stars.size(); ++i) {
            const Star& s = game.stars[i];
            const float cand = dist_sq(p.x, p.y, s.x, s.y);
            if (cand <= r2) offer(TargetKind::Star, static_cast<uint32_t>(i), cand);
        }
    }
};

// Melee without an attack target: the nearest enemy unit, failing that the
// nearest enemy building in list order, failing that the nearest star.
std::optional<TargetRef> nearest_melee_target(const Game& game, uint8_t seat, Vec2 p) {
    // The kinds are tiers, not rivals: an enemy unit 12 away is taken even if an enemy building
    // stands 5 away. best stays empty until the building tier, and stars are offered only if no
    // building was in reach.
    BestTarget best;
    // As nearest_enemy_near, over the grid's snapshot taken when the pass began.
    const SpatialGrid& grid = game.unit_grid_moved;
    std::optional<Nearest> near;
    walk_grid_others(query_grid_rect(grid, p.x, p.y, kMeleeReachUnit), seat, [&](uint32_t k) {
        // k is a slot of the grid, not a unit index. The snapshot arrays and entries share that
        // numbering, and entries[k] translates it to the index in game.units that the caller
        // needs.
        if (grid.snap_owner[k] == seat) return false;
        const float d2 = dist_sq(p.x, p.y, grid.snap_x[k], grid.snap_y[k]);
        if (d2 <= kMeleeReachUnitSq && (!near || d2 < near->d2)) near = Nearest{grid.entries[k], d2};
        return false;
    });
    if (near) return TargetRef{TargetKind::Unit, near->index};
    for (size_t i = 0; i < game.buildings.size(); ++i) {
        best.offer_building(game, static_cast<uint32_t>(i), seat, p, kMeleeReachBuildingSq);
    }
    if (best.ref) return best.ref;
    best.offer_stars(game, p, kMeleeReachStarSq);
    return best.ref;
}

// A Circle without an attack target: the nearest of enemy units, enemy
// buildings (through the building grid) and stars within range.
std::optional<TargetRef> nearest_shot_target(const Game& game, uint8_t seat, Vec2 p, float range) {
    const float r2 = range * range;
    BestTarget best;
    // Here distance decides across kinds, unlike in melee. Units are offered first, then
    // buildings, then stars, so a unit wins a tie with a building, and a building wins one with a
    // star.
    if (const auto u = nearest_enemy_near(game, seat, p, range)) best.offer(TargetKind::Unit, u->index, u->d2);
    for (uint32_t i : query_grid_cells(game.building_grid, p.x, p.y, range)) best.offer_building(game, i, seat, p, r2);
    best.offer_stars(game, p, r2);
    return best.ref;
}

// Such a unit walks on without striking, though resolve_melee still counts down its cooldown. An
// attack move or an explicit target lifts the restriction.
bool on_plain_move(const Unit& u) { return u.destination && !u.attack_moving && !u.target; }

// One melee strike of units[attacker] with its base damage on t.
void strike(Game& game, uint32_t attacker, int32_t base, TargetRef t) {
    // Only records the blow; hit points and cooldowns change later in resolve_melee. The caller
    // must already have checked that the target is an enemy within reach, because nothing here
    // tests it again.
    CombatScratch& sc = game.combat;
    const Unit& a = game.units[attacker];
    const Vec2 p{a.x, a.y};
    const Vec2 q = position_of(game, t);
    const float h = hill_factor(is_hill_at(game.map, p.x, p.y), is_hill_at(game.map, q.x, q.y));
    const float fbase = static_cast<float>(base);
    switch (t.kind) {
        case TargetKind::Unit: {
            const float tf = type_factor(a.unit_type, game.units[t.index].unit_type);
            // A base of 15 against the type it beats, struck from a hill onto lower ground, gives
            // 1.25 * (1.5 * 15) = 28.125, recorded as 28. Keep the grouping of the factors:
            // regrouping floats can shift a truncated result by one, and unit hit points feed
            // compute_checksum.
            add_pending(sc.unit_damage[t.index], f2i32(h * (tf * fbase)));
            if (game.buffs[a.owner].cleave[idx(a.unit_type)]) {
                // The floor prevents a division by zero when both units stand on the same spot.
                // The direction is then zero, every dot product in resolve_cleave is 0, and the
                // cleave reaches nobody.
                const float len = std::max(length(p, q), 0.001f);
                sc.cleave_events.push_back(CleaveEvent{attacker, Vec2{(q.x - p.x) / len, (q.y - p.y) / len}});
            }
            break;
        }
        case TargetKind::Building:
            add_pending(sc.building_damage[t.index], f2i32((h * fbase) * melee_building_factor(a.unit_type)));
            break;
        case TargetKind::Star:
            add_pending(sc.star_damage[t.index], f2i32(h * fbase));
            // A later blow in the same pass overwrites the seat, so the star turns on whoever hit
            // it last.
            sc.star_striker[t.index] = a.owner;
            break;
    }
    sc.struck[attacker] = true;
}

// Deals half of the attacker's base damage to enemy units within 13 of it that lie inside the cone
// around the recorded direction. It applies the hill factor per victim but no type factor.
void resolve_cleave(Game& game, const LevelTable& levels, const CleaveEvent& ev) {
    CombatScratch& sc = game.combat;
    const Unit& a = at_checked(game.units, ev.attacker, "unit");
    const int32_t base = base_damage(at_checked(game.buffs, a.owner, "seat"), at_checked(levels, a.owner, "seat"),
                                     a.unit_type);
    // Truncated before the hill factor and again after it: a base of 15 gives 7, and from a hill
    // onto lower ground 1.25 * 7 = 8.75 becomes 8.
    const float half = static_cast<float>(f2i32(static_cast<float>(base) * 0.5f));
    const Vec2 p{a.x, a.y};
    const bool from_hill = is_hill_at(game.map, p.x, p.y);
    for_units_near(game.unit_grid_moved, game.units, p, kMeleeReachUnit, [&](uint32_t i, const Unit& c) {
        if (i == ev.attacker || c.owner == a.owner) return;
        const Vec2 r{c.x, c.y};
        const float len = std::max(length(p, r), 0.001f);
        const float ux = (r.x - p.x) / len;
        const float uy = (r.y - p.y) / len;
        // Both vectors have length 1 unless the units nearly coincide, so the dot product is the
        // cosine of the angle between strike and victim.
        const float dot = ux * ev.direction.x + uy * ev.direction.y;
        if (dot >= kCleaveCone) {
            add_pending(sc.unit_damage[i], f2i32(hill_factor(from_hill, is_hill_at(game.map, r.x, r.y)) * half));
        }
    });
}

// Lead time of a shot at speed kProjectileSpeed from S at a target at T
// moving by v per tick, if the shot can meet it.
std::optional<float> lead_time(Vec2 s, Vec2 t, Vec2 v) {
    // Solves |d + v * t| = speed * t for t, which squares to a*t*t + b*t + c = 0. With d = (60, 0)
    // and v = (1, 0), a is about -43.46, b is 120 and c is 3600; the roots are about -7.8 and
    // 10.6, and 10.6 matches 60 / (6.6675 - 1).
    const float dx = t.x - s.x;
    const float dy = t.y - s.y;
    const float a = (v.x * v.x + v.y * v.y) - kProjectileSpeed * kProjectileSpeed;
    const float b = 2.0f * (v.x * dx + v.y * dy);
    const float c = dx * dx + dy * dy;
    // A target about as fast as the shot leaves no usable square term, and dividing by 2a would
    // blow up. The equation is then linear; a receding target gives a negative time, which is
    // raised to 0.
    if (fabs32(a) < 0.0001f) {
        if (fabs32(b) > 0.000001f) return std::max(-c / b, 0.0f);
        return std::nullopt;
    }
    const float q = b * b - 4.0f * a * c;
    if (q < 0.0f) return std::nullopt;
    const float r = fsqrt(q);
    const float t1 = (r - b) / (2.0f * a);
    const float t2 = (-b - r) / (2.0f * a);
    // Both roots are positive only when the target outruns the shot while closing in; the smaller
    // one is the earlier meeting.
    if (t1 > 0.0f && t2 > 0.0f) return std::min(t1, t2);
    if (t1 > 0.0f) return t1;
    if (t2 > 0.0f) return t2;
    return std::nullopt;
}

Vec2 rotate(Vec2 v, float angle) {
    const float c = fcos(angle);
    const float s = fsin(angle);
    return Vec2{c * v.x - s * v.y, c * v.y + s * v.x};
}

// One Circle volley, unless the shooter has nothing to fire at.
void fire_one_circle(Game& game, const LevelTable& levels, const CircleShooter& sh, bool& ids_ready) {
    const uint8_t seat = sh.owner;
    const PlayerBuffs& buffs = at_checked(game.buffs, seat, "seat");
    const Vec2 s = sh.position;
    const float range = kCircleBaseRange * buffs.circle_range_mult;
    const float r2 = range * range;

    std::optional<TargetRef> target;
    if (sh.target) {
        const auto found = find_target(game, ids_ready, *sh.target);
        // An explicit target that is gone, own or out of range makes the shooter hold its fire; it
        // does not fall back to the nearest one. All three kinds share the same squared range.
        if (found && target_admissible(game, *found, seat, s, Reach{r2, r2, r2})) target = found;
    } else {
        target = nearest_shot_target(game, seat, s, range);
    }
    if (!target) return;

    Vec2 v{};
    if (target->kind == TargetKind::Unit && buffs.ballistics) {
        const Unit& u = game.units[target->index];
        // The movement since the previous position serves as velocity per tick, so prev_x and
        // prev_y must still hold the position before the latest move. Buildings and stars keep a
        // zero velocity.
        v = Vec2{u.x - u.prev_x, u.y - u.prev_y};
    }
    const int32_t damage = base_damage(buffs, at_checked(levels, seat, "seat"), UnitType::Circle);

    const Vec2 t = position_of(game, *target);
    Vec2 aim = t;
    if (buffs.ballistics && (fabs32(v.x) > 0.001f || fabs32(v.y) > 0.001f)) {
        if (const auto lead = lead_time(s, t, v)) {
            aim = Vec2{clamp_world(t.x + v.x * *lead), clamp_world(t.y + v.y * *lead)};
        }
    }
    const Vec2 d{aim.x - s.x, aim.y - s.y};
    const float dist = length(s, aim);
    // Returns before the random draw and the cooldown, and avoids dividing by a tiny distance
    // below.
    if (dist < 0.01f) return;

    // One draw per volley, made only when shots really leave. Adding, dropping or moving a draw,
    // or reordering the shooters, changes the numbers that later volleys get.
    const float jitter = game.rng.gen_range_f32(-0.04f, 0.04f);
    const Vec2 g = rotate(Vec2{d.x / dist, d.y / dist}, jitter);
    const uint32_t k = flight_ticks(dist, kCircleMaxFlight);
    const uint32_t n = buffs.extra_projectiles;
    const bool from_hill = is_hill_at(game.map, s.x, s.y);
    // There are n + 1 shots. The 64-bit counter lets the loop end even if n is the largest 32-bit
    // value.
    for (uint64_t i = 0; i <= n; ++i) {
        // Centres the fan on the aim: n = 2 gives -0.15, 0 and 0.15, while n = 1 gives -0.075 and
        // 0.075 with no shot down the middle.
        const float spread =
            n == 0 ? 0.0f : (static_cast<float>(i) - static_cast<float>(n) * 0.5f) * kSpreadStep;
        const Vec2 dir = rotate(g, spread);
        Projectile p;
        p.position = s;
        p.velocity = Vec2{dir.x * kProjectileSpeed, dir.y * kProjectileSpeed};
        p.damage = damage;
        p.ticks_left = k;
        p.building_factor = kCircleBuildingFactor;
        p.splash_radius = buffs.splash_damage ? kCircleSplashRadius : 0.0f;
        p.source_seat = seat;
        p.from_hill = from_hill;
        p.splash = buffs.splash_damage;
        game.projectiles.push_back(p);
    }
    // A multiplier of 1 gives 18 and 1.5 gives 12; from 1.8 upward the floor of 10 holds. A
    // shooter that found nothing to fire at never gets here and keeps its cooldown as it was.
    at_checked(game.units, sh.unit_index, "unit").attack_cooldown =
        f2u32(std::max(18.0f / buffs.circle_fire_speed_mult, 10.0f));
}

// Lands a seat's projectile at l on one kind of target: the nearest enemy unit within 7, else an
// enemy building within 27, else a star within 38. If nothing is in reach, the shot has no effect.
void land_seat_shot(Game& game, const Projectile& p, uint8_t seat, Vec2 l) {
    CombatScratch& sc = game.combat;
    const auto hit = nearest_unit_near(game.unit_grid_moved, game.units, l, kLandUnit,
                                       [seat](uint32_t, const Unit& u) { return u.owner != seat; });
    const float fdamage = static_cast<float>(p.damage);
    if (hit) {
        const Unit& u = game.units[hit->index];
        const float h = hill_factor(p.from_hill, is_hill_at(game.map, u.x, u.y));
        add_pending(sc.unit_damage[hit->index], f2i32(h * fdamage));
        if (p.splash && p.splash_radius > 0.0f) {
            // Splash needs a direct hit on a unit and is centred on the landing point, not on that
            // unit. Others take the plain half without the hill factor: damage 15 gives 7.
            const int32_t half = f2i32(fdamage * 0.5f);
            for_units_near(game.unit_grid_moved, game.units, l, p.splash_radius, [&](uint32_t i, const Unit& c) {
                if (i != hit->index && c.owner != seat) add_pending(sc.unit_damage[i], half);
            });
        }
        return;
    }
    for (uint32_t i : query_grid_cells(game.building_grid, l.x, l.y, kLandBuilding)) {
        const Building& b = at_checked(game.buildings, i, "building");
        // The first building in walk order that qualifies is hit, not the nearest. Writing the
        // test as a negated <= also rejects a NaN distance.
        if (b.owner == seat || !(dist_sq(l.x, l.y, b.x, b.y) <= kLandBuildingSq)) continue;
        add_pending(sc.building_damage[i], f2i32(fdamage * p.building_factor));
        return;
    }
    for (size_t i = 0; i < game.stars.size(); ++i) {
        const Star& s = game.stars[i];
        if (!(dist_sq(l.x, l.y, s.x, s.y) <= kLandStarSq)) continue;
        add_pending(sc.star_damage[i], p.damage);
        sc.star_striker[i] = seat;
        return;
    }
}

void land_star_shot(Game& game, const Projectile& p, Vec2 l) {
    CombatScratch& sc = game.combat;
    // A projectile without a source seat can hit units of any seat, but never buildings or stars.
    const auto hit = nearest_unit_near(game.unit_grid_moved, game.units, l, kLandUnit,
                                       [](uint32_t, const Unit&) { return true; });
    if (!hit) return;
    add_pending(sc.unit_damage[hit->index], p.damage);
    // Splash applies here whatever the projectile's splash flag says; a radius that is not
    // positive falls back to the default.
    const float r = p.splash_radius > 0.0f ? p.splash_radius : kStarSplashDefault;
    const int32_t half = f2i32(static_cast<float>(p.damage) * 0.5f);
    for_units_near(game.unit_grid_moved, game.units, l, r, [&](uint32_t i, const Unit&) {
        if (i != hit->index) add_pending(sc.unit_damage[i], half);
    });
}

}  // namespace

void reset_combat_scratch(CombatScratch& scratch, size_t units, size_t buildings, size_t stars) {
    // The sizes must be those of the lists at the start of the pass, since hits are stored by
    // index without a bounds check.
    scratch.unit_damage.assign(units, 0);
    scratch.building_damage.assign(buildings, 0);
    scratch.star_damage.assign(stars, 0);
    scratch.star_striker.assign(stars, std::nullopt);
    scratch.struck.assign(units, false);
    scratch.cleave_events.clear();
    // Also drops the gathered shooters, so fire_circle_shots has to use them before the next
    // projectile or melee pass begins. unit_ids is left alone because find_target rebuilds it on
    // demand.
    scratch.shooters.clear();
    scratch.ready_towers.clear();
    scratch.any_target = false;
}

int32_t base_damage(const PlayerBuffs& buffs, const SeatLevels& levels, UnitType type) {
    // Weapon level 3 with a multiplier of 1 and an attack of 15 gives 1.3 * 15 = 19.5, which
    // becomes 19.
    const float w = static_cast<float>(levels.weapon(type)) * 0.1f + 1.0f;
    const float m = buffs.damage_mult[idx(type)] * kUnitAttack[idx(type)];
    return f2i32(w * m);
}

float type_factor(UnitType attacker, UnitType defender) {
    if (defender == kBeats[idx(attacker)]) return 1.5f;
    if (attacker == kBeats[idx(defender)]) return 0.5f;
    return 1.0f;
}

float hill_factor(bool attacker_on_hill, bool target_on_hill) {
    if (attacker_on_hill && !target_on_hill) return 1.25f;
    if (target_on_hill && !attacker_on_hill) return 0.75f;
    return 1.0f;
}

// A base of 10 on level ground does 20 to a building from a Square and 2 from the other types.
float melee_building_factor(UnitType attacker) { return attacker == UnitType::Square ? 2.0f : 0.2f; }

void apply_pending_damage(Game& game, const LevelTable& levels) {
    CombatScratch& sc = game.combat;
    // Armour comes off the summed damage once, not off each hit: two hits of 10 against armour 5
    // cost 15. The pending lists are not zeroed here, so a second call without
    // reset_combat_scratch would apply them again.
    for (size_t i = 0; i < game.units.size(); ++i) {
        const int32_t p = at_checked(sc.unit_damage, i, "pending unit damage");
        if (p <= 0) continue;
        Unit& u = game.units[i];
        const size_t t = idx(u.unit_type);
        // Wide arithmetic: levels and item armour are unbounded.
        const int64_t armour = 2 * static_cast<int64_t>(at_checked(levels, u.owner, "seat").v[3 + t]) +
                               at_checked(game.buffs, u.owner, "seat").armor[t];
        // Pending damage 18 against armour level 2 and item armour 1 leaves 18 - 5 = 13. Pending 4
        // would leave -1, so the minimum loss of 1 applies.
        const int64_t r = static_cast<int64_t>(p) - armour;
        u.hp = sat_narrow<int32_t>(static_cast<int64_t>(u.hp) - (r >= 1 ? r : 1));
    }
    for (size_t i = 0; i < game.buildings.size(); ++i) {
        const int32_t p = at_checked(sc.building_damage, i, "pending building damage");
        if (p > 0) game.buildings[i].hp = sat_sub(game.buildings[i].hp, p);
    }
    for (size_t i = 0; i < game.stars.size(); ++i) {
        const int32_t p = at_checked(sc.star_damage, i, "pending star damage");
        if (p <= 0) continue;
        Star& s = game.stars[i];
        s.hp = sat_sub(s.hp, p);
        if (const auto seat = sc.star_striker[i]) {
            s.is_aggroed = true;
            s.aggro_seat = *seat;
        }
    }
}

void fire_circle_shots(Game& game, const LevelTable& levels) {
    // Shared by all volleys of the call, so the id index is built at most once. Firing neither
    // adds nor removes units, which keeps it valid throughout.
    bool ids_ready = false;
    for (const CircleShooter& sh : game.combat.shooters) fire_one_circle(game, levels, sh, ids_ready);
}

void fire_arrow_towers(Game& game) {
    CombatScratch& sc = game.combat;
    sc.ready_towers.clear();
    for (size_t i = 0; i < game.buildings.size(); ++i) {
        const Building& b = game.buildings[i];
        // A tower that finds no target stays at cooldown 0 and looks again on the next call.
        if (b.kind == BuildingKind::ArrowTower && b.hp > 0 && b.tower_cooldown == 0) {
            sc.ready_towers.push_back(ReadyTower{static_cast<uint32_t>(i), b.owner, Vec2{b.x, b.y}});
        }
    }
    for (const ReadyTower& tower : sc.ready_towers) {
        const uint8_t seat = tower.owner;
        const Vec2 p = tower.position;
        const auto found = nearest_unit_near(game.unit_grid_moved, game.units, p, kTowerRange,
                                             [seat](uint32_t, const Unit& u) { return u.owner != seat; });
        if (!found) continue;
        const Unit& target = game.units[found->index];
        const Vec2 t{target.x, target.y};
        Vec2 aim = t;
        if (at_checked(game.buffs, seat, "seat").ballistics) {
            // A simpler lead than lead_time: the flight time to the current position, not the true
            // meeting point. At distance 100 that is about 15 ticks, so a target moving 1 per tick
            // is led by about 15.
            const float lead = std::max(length(p, t), 1.0f) / kProjectileSpeed;
            aim = Vec2{clamp_world(t.x + (target.x - target.prev_x) * lead),
                       clamp_world(t.y + (target.y - target.prev_y) * lead)};
        }
        const float k = std::max(length(p, aim), 1.0f);
        const Vec2 u{(aim.x - p.x) / k, (aim.y - p.y) / k};
        const uint32_t f = flight_ticks(k, kArrowMaxFlight);
        const bool from_hill = is_hill_at(game.map, p.x, p.y);
        for (uint32_t a = 0; a < 3; ++a) {
            const float w = (static_cast<float>(a) - 1.0f) * kArrowGap;
            Projectile arrow;
            // (-u.y, u.x) is perpendicular to the flight, so the three arrows start at offsets
            // -3.5, 0 and 3.5 and fly side by side.
            arrow.position = Vec2{p.x - u.y * w, p.y + u.x * w};
            arrow.velocity = Vec2{u.x * kProjectileSpeed, u.y * kProjectileSpeed};
            arrow.damage = kArrowDamage;
            // Staggers the landings by one tick each. All arrows have the same speed, so the later
            // ones also come down one and two moves farther on.
            arrow.ticks_left = f + a;
            arrow.building_factor = 1.0f;
            arrow.splash_radius = 0.0f;
            arrow.source_seat = seat;
            arrow.from_hill = from_hill;
            arrow.splash = false;
            game.projectiles.push_back(arrow);
        }
        game.buildings[tower.building_index].tower_cooldown = kTowerCooldown;
    }
    // Runs after the firing loop, so a tower that has just fired drops from 24 to 23 at once and
    // can fire again exactly 24 calls later.
    for (Building& b : game.buildings) {
        if (b.kind == BuildingKind::ArrowTower && b.tower_cooldown != 0) --b.tower_cooldown;
    }
}

void advance_projectiles(Game& game, const LevelTable& levels) {
    reset_combat_scratch(game.combat, game.units.size(), game.buildings.size(), game.stars.size());
    for (Projectile& p : game.projectiles) {
        // Moves before counting, so a projectile created with ticks_left = 3 moves three times and
        // lands on the third call.
        p.position = Vec2{p.position.x + p.velocity.x, p.position.y + p.velocity.y};
        const uint32_t before = p.ticks_left;
        if (p.ticks_left != 0) --p.ticks_left;
        // Landing happens exactly when the count reaches or already was 0, the same condition by
        // which the erase below removes projectiles. Each one therefore lands once.
        if (before > 1) continue;
        if (p.source_seat) {
            land_seat_shot(game, p, *p.source_seat, p.position);
        } else {
            land_star_shot(game, p, p.position);
        }
    }
    // Units and buildings brought below 1 hit point stay in their lists here; resolve_melee erases
    // them.
    apply_pending_damage(game, levels);
    std::erase_if(game.projectiles, [](const Projectile& p) { return p.ticks_left == 0; });
}

uint32_t resolve_melee(Game& game, const LevelTable& levels) {
    CombatScratch& sc = game.combat;
    reset_combat_scratch(sc, game.units.size(), game.buildings.size(), game.stars.size());
    // No unit moves during the pass: target searches read this copy.
    snapshot_grid_units(game.unit_grid_moved, game.units);
    bool ids_ready = false;
    for (size_t i = 0; i < game.units.size(); ++i) {
        const Unit& a = game.units[i];
        if (a.unit_type == UnitType::Circle || a.attack_cooldown != 0 || on_plain_move(a)) continue;
        const Vec2 p{a.x, a.y};
        std::optional<TargetRef> target;
        if (a.target) {
            // The attacker itself is of its own seat and so never admissible.
            const auto found = find_target(game, ids_ready, *a.target);
            if (found && target_admissible(game, *found, a.owner, p, kMeleeReach)) target = found;
        } else {
            target = nearest_melee_target(game, a.owner, p);
        }
        // Without a target the unit is not marked as struck, so its cooldown stays 0 and it can
        // strike in the next pass.
        if (!target) continue;
        const int32_t base =
            base_damage(at_checked(game.buffs, a.owner, "seat"), at_checked(levels, a.owner, "seat"), a.unit_type);
        strike(game, static_cast<uint32_t>(i), base, *target);
    }
    // Runs after all strikes but before any damage or removal, while the recorded attacker indexes
    // and the grid still fit the unit list.
    for (const CleaveEvent& ev : sc.cleave_events) resolve_cleave(game, levels, ev);
    for (size_t i = 0; i < game.units.size(); ++i) {
        Unit& u = game.units[i];
        // A Circle's cooldown is set in fire_one_circle and is not counted down here.
        if (u.unit_type == UnitType::Circle) continue;
        if (sc.struck[i]) {
            u.attack_cooldown = kMeleeCooldown;
            u.attack_timer = kAttackTimer;
        } else if (u.attack_cooldown != 0) {
            --u.attack_cooldown;
        }
    }
    apply_pending_damage(game, levels);
    // Erasing shifts the later units, so struck, the pending lists and the indexes held by
    // unit_grid_moved must not be used against game.units after this point.
    std::erase_if(game.units, [](const Unit& u) { return u.hp < 1; });
    // Has to count before the erase below, while the destroyed producers are still in the list.
    const auto removed = static_cast<uint32_t>(std::count_if(
        game.buildings.begin(), game.buildings.end(), [](const Building& b) { return b.hp < 1 && is_producer(b.kind); }));
    std::erase_if(game.buildings, [](const Building& b) { return b.hp < 1; });
    return removed;
}

void eliminate_seats(Game& game, uint32_t producers_removed) {
    // Skips the scan unless a producer fell. Otherwise every seat without a producer is reported,
    // not only the one that lost its last now, so this must follow the erase in resolve_melee.
    if (producers_removed == 0) return;
    for (size_t s = 0; s < game.num_players; ++s) {
        const auto seat = static_cast<uint8_t>(s);
        const bool has_producer = std::any_of(game.buildings.begin(), game.buildings.end(), [seat](const Building& b) {
            return b.owner == seat && is_producer(b.kind);
        });
        if (!has_producer) record_elimination(game, seat, game.tick);
    }
}

}  // namespace quillmar
