// The edit is public; the tree includes it by this name, with the rewrite
// it is made of.
#pragma once

#include "level_file_internal.hpp"
#include "level_replace_internal.hpp"
#include "mavpack/level_edit.hpp"

namespace mavpack {

// The put_planes change that `c` makes of used slot `slot` of `in`: its
// record and storage, plane c.plane read with its words replaced, the
// others kept (given no bytes). False after reporting when the plane fails
// a check, cannot be read or does not expand.
bool words_replaced(const filehdr& in, int slot, const replace_plane_words& c, put_planes& out, reporter& rep);
// Whether `c` names a plane and gives no OLD twice.
bool words_to_replace_valid(const replace_plane_words& c);

}  // namespace mavpack
