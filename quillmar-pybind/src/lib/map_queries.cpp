/*
 * Copies engine map data into plain Python containers that share no memory with the game.
 * map_info_dict assembles the static map, and fow_list one seat's visibility; both use byte_list
 * for their grids.
 */
#include "map_queries.h"

#include <span>

namespace quillmar::pyapi {

namespace {

// A list of small ints, one per byte (they come from the interpreter's cache).
template <typename Byte>
py::Ref byte_list(std::span<const Byte> bytes) {
    py::Ref list = py::Ref::steal(PyList_New(static_cast<Py_ssize_t>(bytes.size())));
    for (size_t i = 0; i < bytes.size(); ++i) {
        PyObject* v = PyLong_FromLong(static_cast<long>(bytes[i]));
        // The unfilled slots are still null here, which CPython accepts when `list` is released
        // during the unwinding.
        if (v == nullptr) throw py::ErrorSet{};
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), v);  // steals v
    }
    return list;
}

py::Ref ones_list(size_t n) {
    py::Ref list = py::Ref::steal(PyList_New(static_cast<Py_ssize_t>(n)));
    const py::Ref one = py::to_py(1);
    // PyList_SetItem consumes one reference per slot, so a copy of the handle is released into it
    // while `one` keeps its own.
    for (size_t i = 0; i < n; ++i) PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), py::Ref(one).release());
    return list;
}

py::Ref pair(float x, float y) {
    const py::Ref a = py::to_py(x);
    const py::Ref b = py::to_py(y);
    return py::Ref::steal(PyTuple_Pack(2, a.get(), b.get()));
}

}  // namespace

py::Ref map_info_dict(const GameMap& map) {
    py::List spawns;
    for (const Vec2& p : map.spawn_positions) spawns.append(pair(p.x, p.y));
    py::List nodes;
    for (const ResourceNode& n : map.resource_nodes) {
        py::Dict d;
        d.set("x", n.x).set("y", n.y).set("richness", n.richness);
        nodes.append(d);
    }
    py::Dict info;
    info.set("world_width", map.world_width)
        .set("world_height", map.world_height)
        .set("cell_size", map.cell_size)
        .set("grid_width", map.grid_width)
        .set("grid_height", map.grid_height)
        .set("terrain", byte_list(std::span<const TerrainCell>(map.terrain)))
        .set("spawn_positions", spawns)
        .set("resource_nodes", nodes);
    return info.ref();
}

py::Ref fow_list(const Game& game, uint64_t seat) {
    // Bounded by the number of grids the game holds, not by the match's seat count.
    if (seat >= game.visible.size()) fault("seat index out of range");
    const std::vector<uint8_t>& cells = game.visible[static_cast<size_t>(seat)].cells;
    const size_t n = game.map.grid_width * game.map.grid_height;
    // A 4 by 3 map needs 12 cells; an empty grid fails the test and reads as twelve ones.
    if (cells.size() == n) return byte_list(std::span<const uint8_t>(cells));
    return ones_list(n);
}

}  // namespace quillmar::pyapi
