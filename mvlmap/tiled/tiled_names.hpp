// Names shared by the map writer and reader.
#pragma once

namespace mvlmap {

inline constexpr char prop_name[] = "mavorn.name";
inline constexpr char prop_name_bytes[] = "mavorn.name_bytes";
inline constexpr char prop_slot[] = "mavorn.slot";
inline constexpr char prop_rlewtag[] = "mavorn.rlewtag";
inline constexpr char prop_specials[] = "mavorn.specials";
inline constexpr char prop_crc[] = "mavorn.crc";
inline constexpr char prop_word[] = "mavorn.word";    // on every tile: the word it stands for
inline constexpr char prop_label[] = "mavorn.label";  // on tiles the palette names
inline constexpr char tileset_name[] = "mavorn words";
inline constexpr const char* layer_names[] = {"W", "S", "I"};

}  // namespace mvlmap
