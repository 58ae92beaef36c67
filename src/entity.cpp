#include "entity.h"

#include "convert.h"

namespace quillmar {

SpatialGrid new_spatial_grid(float world_width, float world_height, float inv_cell_size) {
    SpatialGrid grid;
    grid.inv_cell_size = inv_cell_size;
    grid.width = sat_add<uint64_t>(f2u64(world_width * inv_cell_size), 2);
    grid.height = sat_add<uint64_t>(f2u64(world_height * inv_cell_size), 2);
    grid.cells.resize(static_cast<size_t>(grid.width * grid.height));
    return grid;
}

void rebuild_unit_grid(SpatialGrid&, const std::vector<Unit>&) {}
void rebuild_building_grid(SpatialGrid&, const std::vector<Building>&) {}

}  // namespace quillmar
