import struct

import quillmar_pybind as q


def f32(x):
    """The 32-bit float nearest to x, widened to a double."""
    return struct.unpack("f", struct.pack("f", x))[0]


def test_top_level_keys_in_order():
    assert list(q.game_specs()) == ["units", "rps", "buildings", "upgrades", "economy", "world"]


def test_units_table():
    units = q.game_specs()["units"]
    assert list(units) == ["square", "circle", "triangle"]
    keys = ["type_id", "max_hp", "attack", "speed", "cost", "production_ticks", "attack_range", "vision",
            "building_damage_mult", "beats"]
    rows = {
        "square": [0, 100, 15, 1.5, 75, 48, 3.0, 160.0, 2.0, "triangle"],
        "circle": [1, 60, 12, 1.875, 75, 48, 105.0, 130.0, f32(0.2), "square"],
        "triangle": [2, 100, 15, 3.125, 100, 48, 3.0, 200.0, f32(0.2), "circle"],
    }
    for name, row in rows.items():
        assert list(units[name]) == keys
        assert list(units[name].values()) == row
        assert all(type(v) is type(r) for v, r in zip(units[name].values(), row)), name


def test_rps_and_world():
    specs = q.game_specs()
    assert specs["rps"] == {"win_mult": 1.5, "lose_mult": 0.5, "neutral_mult": 1.0}
    world = specs["world"]
    assert list(world) == ["width", "height", "unit_radius", "building_radius", "capture_radius",
                           "terrain_cell_size"]
    assert list(world.values()) == [2500.0, 2500.0, 5.0, 25.0, 120.0, 20.0]
    assert all(type(v) is float for v in world.values())


def test_buildings_table():
    buildings = q.game_specs()["buildings"]
    assert list(buildings) == ["squarracks", "circhery", "triables", "hematite", "arrow_tower"]
    base = ["kind_id", "max_hp", "is_military", "produces", "vision", "valid_upgrades"]
    for name, b in buildings.items():
        extra = ["fire_range", "arrow_count", "arrow_damage", "fire_cooldown"] if name == "arrow_tower" else []
        assert list(b) == base + extra
    assert [b["kind_id"] for b in buildings.values()] == [0, 1, 2, 3, 4]
    assert [b["max_hp"] for b in buildings.values()] == [1500, 1500, 1500, 1500, 800]
    assert [b["is_military"] for b in buildings.values()] == [True, True, True, False, False]
    assert [b["produces"] for b in buildings.values()] == ["square", "circle", "triangle", None, None]
    assert [b["vision"] for b in buildings.values()] == [140.0, 140.0, 140.0, 140.0, 200.0]
    producer = ["spawn_rate", "weapon_damage", "armor", "move_speed"]
    assert [b["valid_upgrades"] for b in buildings.values()] == [
        producer, producer[:3], producer, ["mining_rate", "healing_aura"], []]
    tower = buildings["arrow_tower"]
    assert (tower["fire_range"], tower["arrow_count"], tower["arrow_damage"], tower["fire_cooldown"]) == (
        180.0, 3, 15, 24)
    assert type(tower["fire_range"]) is float and type(tower["arrow_count"]) is int


def test_upgrades_table():
    upgrades = q.game_specs()["upgrades"]
    assert list(upgrades) == ["spawn_rate", "weapon_damage", "armor", "move_speed", "mining_rate", "healing_aura"]
    for i, u in enumerate(upgrades.values()):
        assert list(u) == ["index", "base_cost", "max_level", "per_level", "effect"]
        assert u["index"] == i
    assert [u["base_cost"] for u in upgrades.values()] == [150, 200, 200, 250, 100, 500]
    assert [u["max_level"] for u in upgrades.values()] == [None, None, None, None, None, 1]
    assert [u["per_level"] for u in upgrades.values()] == [f32(x) for x in (0.15, 0.1, 2.0, 0.08, 0.25, 0.0)]
    # Widened from 32 bits, not the double nearest the decimal.
    assert upgrades["spawn_rate"]["per_level"] == 0.15000000596046448 != 0.15
    assert upgrades["weapon_damage"]["per_level"] == 0.10000000149011612
    assert upgrades["move_speed"]["per_level"] == 0.07999999821186066
    assert upgrades["healing_aura"]["effect"] == "enables base healing aura (one-time)"


def test_economy_tables_agree():
    economy = q.game_specs()["economy"]
    assert economy == {"starting_bankroll": 1000, "small_blind": 50, "big_blind": 100, "min_raise": 100,
                       "starting_hematite": 200, "spawn_cost_per_tick": 3}
    constants = q.economy_constants()
    assert list(constants.items()) == list(economy.items())[:4]
    assert constants["big_blind"] == q.BIG_BLIND and constants["starting_bankroll"] == q.STARTING_BANKROLL


def test_every_call_returns_fresh_dictionaries():
    first = q.game_specs()
    first["units"]["square"]["max_hp"] = 1
    first["buildings"]["arrow_tower"]["valid_upgrades"].append("armor")
    del first["world"]
    second = q.game_specs()
    assert second["units"]["square"]["max_hp"] == 100
    assert second["buildings"]["arrow_tower"]["valid_upgrades"] == []
    assert "world" in second
    assert second["units"] is not q.game_specs()["units"]
    econ = q.economy_constants()
    econ.clear()
    assert q.economy_constants()["min_raise"] == 100
