// mvlmap's diff, in-process, on a small level file the input describes and
// a second one made from it by the input's changes (cells of a plane, a
// plane stored another way, record fields, slots emptied or filled, a
// damaged plane, other trailing data). Checked with the target's own reader
// (level_model.hpp): a file compared with itself shows no difference, only
// the planes no reader can read; between the two, every slot used on one
// side only is named, every cell that differs in a plane both sides can
// read is counted and listed (up to the limit, row by row), a plane one
// side cannot read is named as such, and the status says which.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "level_model.hpp"
#include "levels/diff.hpp"

using namespace mavpack;
using namespace mvlmap;

namespace {

using model::bytes;
using model::expect;

// Set once by LLVMFuzzerInitialize and read by each run and by the exit handler, so the runs of a
// process reuse the same two file names in it.
std::string dir;

// Aborts on a short write or a failed close, so a full disk stops the run instead of passing a cut
// file to the diff. The close counts because buffered bytes may be written only then.
void spill(const std::string& path, const bytes& data) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(data.data(), 1, data.size(), f) != data.size() || std::fclose(f) != 0) abort();
}

// The tag as compared when stored details are not asked for: those below 0x500 count as 0xBEEF, so
// 0 and 0x4FF are equal here, while 0x500 stands for itself.
std::uint32_t recorded_tag(std::uint32_t tag) { return tag < 0x500 ? 0xBEEF : tag; }

bool has_field(const slot_diff& d, const char* name) {
  for (const record_change& f : d.record)
    if (std::string(record_field_id(f.field)) == name) return true;
  return false;
}

bool has_stored(const plane_diff& d, const char* name) {
  for (const stored_change& f : d.stored)
    if (std::string(stored_field_id(f.field)) == name) return true;
  return false;
}

// The second file: the first with the input's changes.
model::file_recipe changed(model::file_recipe recipe, model::input& in) {
  // Up to five changes, applied one after another, so a later one may alter or remove what an
  // earlier one made.
  for (std::size_t n = in.below(6); n > 0; --n) {
    // With no level left the step has to add one, since the code below picks an index among the
    // levels. A slot that is already taken uses up the step without a change, which keeps two
    // levels from claiming one slot.
    if (recipe.levels.empty() || in.one_in(8)) {
      const int slot = static_cast<int>(in.below(12));
      bool taken = false;
      for (const model::level_recipe& l : recipe.levels) taken = taken || l.slot == slot;
      if (!taken) recipe.levels.push_back(model::make_level(in, slot));
      continue;
    }
    model::level_recipe& l = recipe.levels[in.below(recipe.levels.size())];
    const int p = static_cast<int>(in.below(model::planes));
    // Taken before the switch because a new tag replaces the one in the record, and the old
    // streams expand only under the old one.
    const std::uint16_t tag = l.rec.stream_tag();
    // Stays empty when the stream does not expand; the cases that need words then leave the plane
    // as it is.
    std::optional<model::words> w;
    if (l.stored[p].size() == model::raw_bytes)
      w = model::words_of_raw(l.stored[p]);
    else
      w = model::expand(l.stored[p], tag);
    switch (in.below(7)) {
      case 0:  // some cells
        if (w) {
          // A cell may be hit twice or given the word it already holds, so the number of differing
          // cells is not known here. check_diff counts them from the two built files.
          for (std::size_t k = 1 + in.below(40); k > 0; --k)
            (*w)[in.u16() % w->size()] = in.one_in(2) ? in.u16() : 0;
          l.stored[p] = model::store(*w, tag, in);
        }
        break;
      case 1:  // the same words stored another way
        if (w) l.stored[p] = model::store(*w, tag, in);
        break;
      case 2: l.rec.name = model::make_name(in); break;
      case 3:
        // Another tag; the planes are stored again under it.
        l.rec.tag = model::make_tag(in);
        // Reads each plane under the old tag and stores it under the new one, so its words stay
        // the same. A plane that does not expand keeps its old bytes under the new tag.
        for (int q = 0; q < model::planes; ++q) {
          std::optional<model::words> v = l.stored[q].size() == model::raw_bytes ? model::words_of_raw(l.stored[q])
                                                                                 : model::expand(l.stored[q], tag);
          if (v) l.stored[q] = model::store(*v, l.rec.stream_tag(), in);
        }
        break;
      case 4:
        l.rec.specials = in.u32();
        l.rec.crc = in.u32();
        break;
      case 5:
        // Either forces a length of 1, 3 or 5, or cuts the last word off a plane not of raw size.
        // The size test leaves at least one byte, and a raw plane is left alone on this second
        // path.
        if (in.one_in(2))
          l.forced_length[p] = 1 + 2 * in.below(3);
        else if (l.stored[p].size() != model::raw_bytes && l.stored[p].size() > 2)
          l.stored[p].pop_back(), l.stored[p].pop_back();
        break;
      default:
        // The index comes from the address of l within the vector. The erase invalidates l, so
        // nothing may use it afterwards.
        recipe.levels.erase(recipe.levels.begin() + static_cast<std::ptrdiff_t>(&l - recipe.levels.data()));
        break;
    }
  }
  if (in.one_in(4)) recipe.trailing.push_back(in.byte());
  if (in.one_in(4)) recipe.order = {in.byte(), in.byte(), in.byte()};
  return recipe;
}

// One comparison, checked against the model of both files.
void check_diff(const std::string& path_a, const model::file& a, const std::string& path_b, const model::file& b,
                const diff_request& base) {
  diff_request req = base;
  req.a = path_a;
  req.b = path_b;
  const diff_result r = diff_level_files(req);
  expect(r.compared, "two level files were not compared");
  std::vector<int> slots = req.slots;
  // An empty request stands for every slot, in ascending order.
  if (slots.empty())
    for (int s = 0; s < model::slots; ++s) slots.push_back(s);
  // Index of the first reported slot not yet matched. It moves only when the slot at hand is that
  // one, so with 0, 1, 2 asked for and 2, 1 reported, the 1 is never matched and the check after
  // the loop fails.
  std::size_t next = 0;
  std::uint64_t cells = 0;
  bool trouble = false;
  for (int s : slots) {
    const model::record& ra = a.rec[s];
    const model::record& rb = b.rec[s];
    const slot_diff* d = next < r.slots.size() && r.slots[next].slot == s ? &r.slots[next] : nullptr;
    if (d != nullptr) ++next;
    // Leaves before the planes are looked at: such a slot adds nothing to the cell total, and an
    // unreadable plane in it is no trouble.
    if ((ra.used != 0) != (rb.used != 0)) {
      expect(d != nullptr && d->presence == (ra.used != 0 ? slot_presence::only_in_a : slot_presence::only_in_b),
             "a slot used on one side only is not named");
      continue;
    }
    if (ra.used == 0) {
      expect(d == nullptr, "two empty slots differ");
      continue;
    }
    bool differs = false;
    const bool name = ra.name_text() != rb.name_text();
    const bool tag = recorded_tag(ra.tag) != recorded_tag(rb.tag) || (req.stored && ra.tag != rb.tag);
    const bool specials = ra.specials != rb.specials;
    const bool crc = req.stored && ra.crc != rb.crc;
    // The name's raw field and the exact used value count only when stored details are asked for.
    // They can make a slot differ while no "name" change is expected, as that follows the text
    // alone.
    differs = name || tag || specials || crc || (req.stored && (ra.name != rb.name || ra.used != rb.used));
    std::uint64_t slot_cells = 0;
    std::vector<cell_change> listed[model::planes];
    bool unreadable[model::planes][2] = {};
    bool stored_differs[model::planes] = {};
    for (int p = 0; p < model::planes; ++p) {
      const std::optional<model::words> wa = model::plane(a, s, p), wb = model::plane(b, s, p);
      unreadable[p][0] = !wa;
      unreadable[p][1] = !wb;
      // A plane unreadable on either side makes the slot differ even when both sides are the same
      // file.
      differs = differs || !wa || !wb;
      trouble = trouble || !wa || !wb;
      if (wa && wb) {
        for (int y = 0; y < model::side; ++y)
          for (int x = 0; x < model::side; ++x) {
            const std::uint16_t va = (*wa)[static_cast<std::size_t>(y) * model::side + x];
            const std::uint16_t vb = (*wb)[static_cast<std::size_t>(y) * model::side + x];
            if (va == vb) continue;
            // The limit cuts the list, not the count: with a limit of 2 and five differing cells,
            // two are listed and slot_cells grows by 5.
            if (listed[p].size() < req.max_changes) listed[p].push_back({x, y, va, vb});
            ++slot_cells;
            differs = true;
          }
      }
      if (req.stored) {
        const bool start = ra.start[p] != rb.start[p];
        const bool length = ra.length[p] != rb.length[p];
        // The bytes are compared only when both planes pass plane_sane; otherwise start and length
        // alone decide.
        stored_differs[p] = start || length ||
                            (model::plane_sane(a, s, p) && model::plane_sane(b, s, p) &&
                             model::stored(a, s, p) != model::stored(b, s, p));
        differs = differs || stored_differs[p];
      }
    }
    cells += slot_cells;
    if (!differs) {
      expect(d == nullptr, "a slot that does not differ is reported");
      continue;
    }
    expect(d != nullptr && d->presence == slot_presence::both, "a slot that differs is not reported");
    expect(has_field(*d, "name") == name, "a name difference is reported otherwise");
    expect(has_field(*d, "rlew_tag") == tag, "a tag difference is reported otherwise");
    expect(has_field(*d, "specials") == specials, "a specials difference is reported otherwise");
    expect(has_field(*d, "crc") == crc, "a check value difference is reported otherwise");
    for (int p = 0; p < model::planes; ++p) {
      const plane_diff& pd = d->planes[p];
      expect(pd.problem[0].any() == unreadable[p][0] && pd.problem[1].any() == unreadable[p][1],
             "a plane is reported unreadable otherwise");
      // Counted afresh over the whole plane, because the list may have been cut at the limit. It
      // stays 0 when either side is unreadable.
      std::uint64_t count = 0;
      if (!unreadable[p][0] && !unreadable[p][1]) {
        const std::optional<model::words> wa = model::plane(a, s, p), wb = model::plane(b, s, p);
        for (std::size_t i = 0; i < model::plane_words; ++i) count += (*wa)[i] != (*wb)[i];
      }
      expect(pd.cells == count, "a plane's changed cells are counted otherwise");
      expect(pd.changes.size() == listed[p].size(), "a plane's changes are listed otherwise");
      for (std::size_t k = 0; k < listed[p].size() && k < pd.changes.size(); ++k) {
        const cell_change& g = pd.changes[k];
        const cell_change& w = listed[p][k];
        expect(g.x == w.x && g.y == w.y && g.old_word == w.old_word && g.new_word == w.new_word,
               "a changed cell is listed otherwise");
      }
      if (req.stored) {
        // Must be non-empty exactly when something stored differs. That includes equal start and
        // length with different bytes, where neither name below is required.
        expect(pd.stored.empty() != stored_differs[p], "how a plane is stored is reported otherwise");
        if (ra.length[p] != rb.length[p]) expect(has_stored(pd, "length"), "another stored length is not named");
        if (ra.start[p] != rb.start[p]) expect(has_stored(pd, "start"), "another start is not named");
      } else {
        expect(pd.stored.empty(), "how a plane is stored is reported without being asked");
      }
    }
  }
  expect(next == r.slots.size(), "a slot is reported that was not asked for, or out of order");
  expect(r.cells == cells, "the total of changed cells is wrong");
  expect(trouble == !r.problems.empty(), "problems are reported otherwise");
  // Trouble outranks the rest: a slot with an unreadable plane is also in r.slots, yet the status
  // must not be merely "different".
  const diff_status status = trouble           ? diff_status::trouble
                             : r.slots.empty() ? diff_status::same
                                               : diff_status::different;
  expect(r.status == status, "the status is wrong");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Prefers the memory-backed folder when it is writable, as files are written on every run.
  // mkdtemp fills in the X's in place, hence the modifiable string.
  std::string tmpl = access("/dev/shm", W_OK) == 0 ? "/dev/shm/diff-fuzz-XXXXXX" : "/tmp/diff-fuzz-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) abort();
  dir = tmpl;
  // The files go first, since rmdir removes only an empty folder. Registered after dir was
  // constructed, the handler runs before dir is destroyed.
  std::atexit([] {
    unlink((dir + "/A.MVL").c_str());
    unlink((dir + "/B.MVL").c_str());
    rmdir(dir.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The order of the reads below decides what an input means; moving one changes what saved inputs
  // reproduce.
  model::input in(data, size);
  const model::file_recipe recipe_a = model::make_file_recipe(in, 10);
  diff_request req;
  req.stored = in.one_in(3);
  if (in.one_in(3)) req.max_changes = in.below(6);
  if (in.one_in(4)) {
    // Filled in ascending order without repeats, as the walk in check_diff expects. Slot 0 is
    // added when none was drawn, because an empty list would ask for all slots.
    for (int s = 0; s < 14; ++s)
      if (in.one_in(2)) req.slots.push_back(s);
    if (req.slots.empty()) req.slots.push_back(0);
  }
  const model::file_recipe recipe_b = changed(recipe_a, in);
  const bytes a_bytes = model::build(recipe_a), b_bytes = model::build(recipe_b);
  const std::string a = dir + "/A.MVL", b = dir + "/B.MVL";
  spill(a, a_bytes);
  spill(b, b_bytes);
  const model::file fa = *model::parse(a_bytes), fb = *model::parse(b_bytes);

  // A file with itself, by one name and by two.
  check_diff(a, fa, a, fa, req);
  // Only the stored flag is carried over, so this request covers all slots at the default limit,
  // whatever req was narrowed to.
  diff_request itself;
  itself.a = itself.b = a;
  itself.stored = req.stored;
  const diff_result same = diff_level_files(itself);
  // Slots may be reported here only along with problems, which is how planes unreadable on both
  // sides show up.
  expect(same.slots.size() == 0 || !same.problems.empty(), "a file differs from itself");
  expect(same.cells == 0, "a file has cells that differ from its own");
  check_diff(a, fa, b, fb, req);
  // The other way round, a slot used on one side changes from only_in_a to only_in_b, and old and
  // new words trade places.
  check_diff(b, fb, a, fa, req);
  unlink(a.c_str());
  unlink(b.c_str());
  return 0;
}
