"""Plays one LocalGame to its end: seat 0 is a small scripted bot that reads
its observation and submits command dictionaries; every other seat is the
built-in AI. Prints a progress line every 1,000 ticks, then the result and
the finishing places, or, for a match still running at the --ticks cap, the
standings by score.

    PYTHONPATH=build/quillmar-pybind /usr/bin/python3 examples/local_game.py --seed 7 --seats 3
    .venv/bin/python examples/local_game.py --seed 7 --seats 3     # after a pip install (README)
"""
import argparse
import json

import quillmar_pybind as q

PRODUCERS = (0, 1, 2)  # Squarracks, Circhery, Triables
WAVE = 16              # units gathered before each attack
NODES = 3              # nearest resource nodes held before that


class ScriptedBot:
    """Switches production on and takes the resource nodes nearest home for
    income; once the army is large enough, sends it at the nearest enemy
    production building it can see, or else at the spawn of the first seat still in."""

    def __init__(self, game, seat):
        self.game, self.seat = game, seat
        self.spawns = game.map_info()["spawn_positions"]

    def commands(self, obs):
        if obs["tick"] == 0:
            return [{"type": "toggle_spawn", "building_id": b["id"], "on": True}
                    for b in obs["my_buildings"] if b["kind"] in PRODUCERS]
        units = obs["my_units"]
        if obs["tick"] % 40 or not units:
            return []
        x, y = self.target(obs) if len(units) >= WAVE else self.node_to_take(obs)
        return [{"type": "attack_move", "unit_ids": [u["id"] for u in units], "x": x, "y": y}]

    def distance_from_home(self, p):
        home = self.spawns[self.seat]
        return (p["x"] - home[0]) ** 2 + (p["y"] - home[1]) ** 2

    def node_to_take(self, obs):
        nearest = sorted(obs["resource_nodes"], key=self.distance_from_home)[:NODES]
        for node in nearest:
            if node["controlled_by"] != self.seat:
                return node["x"], node["y"]
        if not nearest:
            return self.spawns[self.seat]
        return nearest[-1]["x"], nearest[-1]["y"]

    def target(self, obs):
        seen = [b for b in obs["enemy_buildings"] if b["kind"] in PRODUCERS]
        if seen:
            b = min(seen, key=self.distance_from_home)
            return b["x"], b["y"]
        for seat in range(self.game.num_players):
            if seat != self.seat and not self.game.is_defeated(seat):
                return self.spawns[seat]
        return self.spawns[self.seat]


def whole(lo, hi):
    """An argparse type: a whole number from lo to hi; anything else stops with status 2."""
    def parse(text):
        try:
            value = int(text, 10)
        except ValueError:
            raise argparse.ArgumentTypeError(f"'{text}' is not a whole number") from None
        if not lo <= value <= hi:
            raise argparse.ArgumentTypeError(f"'{text}' is out of range ({lo} to {hi})")
        return value
    return parse


def main():
    parser = argparse.ArgumentParser(description="Play a LocalGame: a scripted seat 0 against the built-in AI.")
    parser.add_argument("--seed", type=whole(0, 2**64 - 1), default=1)
    parser.add_argument("--seats", type=whole(0, 2**64 - 1), default=2, help="2 to 8; others are clamped")
    parser.add_argument("--flat", action="store_true", help="flat terrain")
    parser.add_argument("--symmetric", action="store_true", help="a mirrored map (two seats)")
    parser.add_argument("--resources", type=whole(0, 2**31 - 1), default=None,
                        help="starting resources of every seat")
    parser.add_argument("--ticks", type=whole(0, 2**32 - 1), default=60000, help="give up after this many ticks")
    args = parser.parse_args()
    if not 2 <= args.seats <= 8:
        print(f"note: --seats {args.seats} is clamped to {min(max(args.seats, 2), 8)}")

    game = q.LocalGame(args.seats, seed=args.seed, ai_seats=list(range(1, args.seats)), flat_terrain=args.flat,
                       symmetric_map=args.symmetric, starting_resources=args.resources)
    game.mulligan_deal()  # five starting items per seat, kept as dealt
    game.mulligan_apply()
    bot = ScriptedBot(game, 0)
    print(f"seed {args.seed}, {game.num_players} seats: seat 0 scripted, the others the built-in AI")

    over, winner = False, -1
    while not over and game.current_tick() < args.ticks:
        game.submit(0, bot.commands(json.loads(game.observe(0))))
        over, winner = game.step()
        tick = game.current_tick()
        if tick % 1000 == 0:
            views = [json.loads(game.observe(s)) for s in range(game.num_players)]
            units = [len(v["my_units"]) for v in views]
            print(f"tick {tick:6d}: units {units}, scores {views[0]['scores']}")

    if over:
        print(f"over at tick {game.current_tick()}: " + (f"seat {winner} wins" if winner >= 0 else "a draw"))
        print(f"places: {game.finishing_ranks()}")
    else:
        print_standings(game)


def print_standings(game):
    """Where a match stands that is not over: finishing places would read as a tie of every seat still in."""
    print(f"not over at tick {game.current_tick()} (the --ticks cap): no places yet; standings by score:")
    views = [json.loads(game.observe(s)) for s in range(game.num_players)]
    scores = views[0]["scores"]
    for seat in sorted(range(game.num_players), key=lambda s: -scores[s]):
        out = ", out" if game.is_defeated(seat) else ""
        print(f"  seat {seat}: score {scores[seat]}, units {len(views[seat]['my_units'])}, "
              f"buildings {len(views[seat]['my_buildings'])}{out}")


if __name__ == "__main__":
    main()
