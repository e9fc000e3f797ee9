# The libraries mvlmap links, found once for each directory that builds a
# copy of it (mvlmap itself, the fuzz targets). MVLMAP_DEPS lists them.
find_package(CLI11 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
# Tiled maps: XML through pugixml, layer cells compressed with zlib or zstd.
find_package(pugixml REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
set(MVLMAP_DEPS CLI11::CLI11 nlohmann_json::nlohmann_json PkgConfig::SPNG pugixml::pugixml ZLIB::ZLIB
    PkgConfig::ZSTD)
