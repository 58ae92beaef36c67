import json
import os

import pytest

import quillmar_pybind as q


def units_env(record=True):
    env = q.QuillmarEnv(1, win_condition="units", starting_units=3, no_fow=True)
    if record:
        env.start_recording()
    env.reset(seed=4, return_obs=False)
    return env


def read(path):
    return json.loads(open(path, "rb").read())


def test_save_before_reset_and_bad_arguments(tmp_path):
    env = q.QuillmarEnv(1)
    assert env.save_replay(str(tmp_path / "r.json"), "{}") is False
    assert not os.listdir(tmp_path)
    with pytest.raises(TypeError, match="path"):
        env.save_replay(tmp_path / "r.json", "{}")
    with pytest.raises(TypeError, match="metadata_json"):
        env.save_replay("r.json", None)


def test_recording_from_reset(tmp_path):
    env = units_env()
    env.step([(2, 0.5, 0.5, 0), (2, 0.5, 0.25, 0), (2, 0.5, 0.5, 0)], [], [], [])
    ids = [u.id for u in env.get_state()["my_units"]]
    for _ in range(99):
        env.step_direct([])
    assert env.save_replay(str(tmp_path / "deep" / "new" / "r.json"), '{"who": "test", "n": "1"}') is True
    replay = read(tmp_path / "deep" / "new" / "r.json")
    assert replay["seed"] == 4 and replay["metadata"] == {"who": "test", "n": "1"}
    assert replay["base_income"] == [0, 0] and replay["num_map_players"] == 0
    # The attack-moves form one group per point, in the order each point first appears.
    assert replay["frames"] == [{"tick": 0, "commands": [
        {"player": 0, "command": {"AttackMoveGroup": {"unit_ids": [ids[0], ids[2]], "target": {"x": 1250.0, "y": 1250.0}}}},
        {"player": 0, "command": {"AttackMoveGroup": {"unit_ids": [ids[1]], "target": {"x": 1250.0, "y": 625.0}}}},
    ]}]
    assert [t for t, _ in replay["checksums"]] == [24, 48, 72, 96]
    # Saved twice in a row: the second file is empty, and recording goes on.
    assert env.save_replay(str(tmp_path / "again.json"), "{}")
    again = read(tmp_path / "again.json")
    assert again["frames"] == [] and again["checksums"] == []
    for _ in range(24):
        env.step([(3, 0, 0, 0)], [], [], [])
    assert env.save_replay(str(tmp_path / "third.json"), "{}")
    third = read(tmp_path / "third.json")
    assert len(third["frames"]) == 24 and [t for t, _ in third["checksums"]] == [120]


def test_switches_take_effect_at_the_next_match(tmp_path):
    env = units_env(record=False)
    env.start_recording()
    env.step([(3, 0, 0, 0)], [], [], [])
    assert env.save_replay(str(tmp_path / "a.json"), "{}")
    assert read(tmp_path / "a.json")["frames"] == []
    env.step([(3, 0, 0, 0)], [], [], [])  # recorded from the save on
    env.stop_recording()
    env.step([(3, 0, 0, 0)], [], [], [])
    assert env.save_replay(str(tmp_path / "b.json"), "{}")
    assert [f["tick"] for f in read(tmp_path / "b.json")["frames"]] == [1, 2]
    env.reset(seed=4, return_obs=False)
    env.step([(3, 0, 0, 0)], [], [], [])
    assert env.save_replay(str(tmp_path / "c.json"), "{}")
    assert read(tmp_path / "c.json")["frames"] == []


@pytest.mark.parametrize("metadata", ["not json", '{"a": 1}', '["a"]', '"a"', "", '{"a": "b", "c": null}',
                                      '{"a": "b"}\0junk'])
def test_bad_metadata_is_empty(tmp_path, metadata):
    env = units_env()
    assert env.save_replay(str(tmp_path / "r.json"), metadata) is True
    assert read(tmp_path / "r.json")["metadata"] == {}


def test_failed_save_keeps_the_recording(tmp_path):
    env = units_env()
    env.step([(3, 0, 0, 0)], [], [], [])
    blocker = tmp_path / "file"
    blocker.write_text("keep")
    assert env.save_replay(str(blocker / "r.json"), "{}") is False  # a file where a directory should be
    taken = tmp_path / "dir"
    (taken / "inside").mkdir(parents=True)
    assert env.save_replay(str(taken), "{}") is False  # a directory stands at the path
    # Paths that name no file: a NUL, and a lone surrogate the file-system encoding cannot hold.
    for unnamable in ("nul\0.json", "\ud800.json", "sub\udfff/r.json"):
        assert env.save_replay(str(tmp_path / unnamable), "{}") is False
    assert sorted(os.listdir(tmp_path)) == ["dir", "file"] and os.listdir(taken) == ["inside"]
    assert blocker.read_text() == "keep"
    assert env.save_replay(str(tmp_path / "ok.json"), "{}") is True
    assert [f["tick"] for f in read(tmp_path / "ok.json")["frames"]] == [0]
    assert sorted(os.listdir(tmp_path)) == ["dir", "file", "ok.json"]


def test_save_replaces_an_existing_file(tmp_path):
    env = units_env()
    path = tmp_path / "r.json"
    path.write_text("old")
    assert env.save_replay(str(path), "{}")
    assert read(path)["seed"] == 4


def test_surrogate_escaped_bytes_name_a_file(tmp_path):
    env = units_env()
    assert env.save_replay(str(tmp_path / "\udcff.json"), "{}") is True
    assert os.listdir(os.fsencode(tmp_path)) == [b"\xff.json"]
