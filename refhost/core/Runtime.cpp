// The run-time: workspaces, the call stack, the function table and calls by name.
#include "refhost/core/Runtime.hpp"

#include "host/messages.hpp"
#include "refhost/core/Array.hpp"
#include "refhost/core/PathNames.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace kalvex {

// Keeps variables in workspaces and calls functions by name on top of a stack of frames. An
// entry's position leads to its block by arithmetic, its name lies in a byte page, and a hash
// table maps the name to that position plus one. Lookups, including the one set makes before it
// replaces or appends, probe that table, so set and remove must keep entries, names and table in
// step. callFunction runs a registered function with the top frame's workspace as caller, and
// otherwise asks the interpreter's hook before raising an error.
struct Workspace::Entry {
    vxArray value;
    const char* name;  // in a page: the length, then the bytes
};

namespace {

// The entry blocks: 8, 16, 32 ... 4096 entries, then 4096 each, so that a small workspace stays
// small, a large one wastes at most one block, and no entry ever moves as the workspace grows.
constexpr std::size_t kFirstBlock = 8;
constexpr std::size_t kGrowingBlocks = 10;  // 8 << 9 == 4096
constexpr std::size_t kLargeBlock = kFirstBlock << (kGrowingBlocks - 1);
constexpr std::size_t kGrowingRoom = kFirstBlock * ((std::size_t{1} << kGrowingBlocks) - 1);  // 8184

std::size_t blockRoom(std::size_t b) { return b < kGrowingBlocks ? kFirstBlock << b : kLargeBlock; }

// The block of an entry and its place in it.
std::pair<std::size_t, std::size_t> placeOf(std::size_t at) {
    // Past the growing blocks all have the same size: entry 8184 is place 0 of block 10.
    if (at >= kGrowingRoom) return {kGrowingBlocks + (at - kGrowingRoom) / kLargeBlock, (at - kGrowingRoom) % kLargeBlock};
    // Block b starts at entry 8 * (2^b - 1). Entry 30 gives 30 / 8 + 1 = 4, bit width 3, so block
    // 2, and place 30 - 24 = 6.
    const std::size_t b = static_cast<std::size_t>(std::bit_width(at / kFirstBlock + 1)) - 1;
    return {b, at - kFirstBlock * ((std::size_t{1} << b) - 1)};
}

constexpr std::size_t kFirstPage = 256;
constexpr std::size_t kLargePage = 64 * 1024;

}  // namespace

Workspace::Workspace() noexcept = default;

// Going through set packs the names afresh, so the bytes of names removed from o are not carried
// over.
Workspace::Workspace(const Workspace& o) : Workspace() {
    for (std::size_t at = 0; at < o.count_; ++at) set(o.nameOf(o.entry(at)), o.entry(at).value);
}

Workspace::Workspace(Workspace&& o) noexcept
    : blocks_(std::move(o.blocks_)), count_(std::exchange(o.count_, 0)), pages_(std::move(o.pages_)),
      pageUsed_(std::exchange(o.pageUsed_, 0)), pageRoom_(std::exchange(o.pageRoom_, 0)),
      nameBytes_(std::exchange(o.nameBytes_, 0)), deadNameBytes_(std::exchange(o.deadNameBytes_, 0)),
      slots_(std::move(o.slots_)) {
    o.blocks_.clear();
    o.pages_.clear();
    o.slots_.clear();
}

Workspace& Workspace::operator=(const Workspace& o) {
    if (this != &o) {
        // The copy is finished before this workspace changes, so a failed allocation leaves the
        // old variables intact.
        Workspace copy(o);
        *this = std::move(copy);
    }
    return *this;
}

Workspace& Workspace::operator=(Workspace&& o) noexcept {
    if (this != &o) {
        // Emptying this side first means the swaps leave o as a valid empty workspace.
        clear();
        std::swap(blocks_, o.blocks_);
        std::swap(count_, o.count_);
        std::swap(pages_, o.pages_);
        std::swap(pageUsed_, o.pageUsed_);
        std::swap(pageRoom_, o.pageRoom_);
        std::swap(nameBytes_, o.nameBytes_);
        std::swap(deadNameBytes_, o.deadNameBytes_);
        std::swap(slots_, o.slots_);
    }
    return *this;
}

Workspace::~Workspace() { clear(); }

Workspace::Entry& Workspace::entry(std::size_t at) const {
    const auto [b, k] = placeOf(at);
    return blocks_[b][k];
}

std::string_view Workspace::nameOf(const Entry& e) const {
    std::uint32_t n;
    // Names are packed without padding, so a length can start at any address and has to be copied
    // out rather than read through a pointer.
    std::memcpy(&n, e.name, sizeof n);
    return std::string_view(e.name + sizeof n, n);
}

const char* Workspace::storeName(std::string_view name) {
    if (name.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("variable name too long");
    const std::size_t need = sizeof(std::uint32_t) + name.size();
    // A name never spans two pages; the rest of a page that is too short stays unused. Pages
    // double from 256 bytes up to 64 KB, and a longer name gets a page of exactly its own size.
    if (pages_.empty() || pageRoom_ - pageUsed_ < need) {
        std::size_t room = pages_.empty() ? kFirstPage : std::min(kLargePage, 2 * pageRoom_);
        room = std::max(room, need);
        pages_.push_back(std::make_unique<char[]>(room));
        pageRoom_ = room;
        pageUsed_ = 0;
    }
    char* at = pages_.back().get() + pageUsed_;
    const auto n = static_cast<std::uint32_t>(name.size());
    std::memcpy(at, &n, sizeof n);
    if (!name.empty()) std::memcpy(at + sizeof n, name.data(), name.size());
    pageUsed_ += need;
    nameBytes_ += need;
    return at;
}

// Copies the names of the variables into fresh pages, dropping those of removed ones.
void Workspace::compactNames() {
    std::vector<std::unique_ptr<char[]>> old;
    old.swap(pages_);
    pageUsed_ = pageRoom_ = nameBytes_ = deadNameBytes_ = 0;
    for (std::size_t at = 0; at < count_; ++at) {
        Entry& e = entry(at);
        e.name = storeName(nameOf(e));  // the old pages stay until every name is copied
    }
}

// Linear probing from the hash. The mask needs a table size that is a power of two, and the loop
// ends because at least half the slots are empty. The table must not be empty itself, so callers
// check count_ or size it first.
std::size_t Workspace::slotOf(std::string_view name) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t k = std::hash<std::string_view>{}(name) & mask;
    while (slots_[k] != 0 && nameOf(entry(slots_[k] - 1)) != name) k = (k + 1) & mask;
    return k;
}

// The room keeps the table at most half full: 7 variables need 16 slots, 8 need 18 and so get 32.
void Workspace::rebuildIndex() {
    std::size_t room = 16;
    while (room < 2 * count_ + 2) room *= 2;
    slots_.assign(room, 0);
    for (std::size_t at = 0; at < count_; ++at) slots_[slotOf(nameOf(entry(at)))] = static_cast<std::uint32_t>(at + 1);
}

vxArray* Workspace::find(std::string_view name) {
    // An empty workspace may have no slots at all, and slotOf would then compute its mask from
    // size 0.
    if (count_ == 0) return nullptr;
    const std::uint32_t at = slots_[slotOf(name)];
    return at == 0 ? nullptr : &entry(at - 1).value;
}

const vxArray* Workspace::find(std::string_view name) const {
    if (count_ == 0) return nullptr;
    const std::uint32_t at = slots_[slotOf(name)];
    return at == 0 ? nullptr : &entry(at - 1).value;
}

void Workspace::set(std::string_view name, vxArray value) {
    if (vxArray* existing = find(name)) {
        *existing = std::move(value);
        return;
    }
    // The index stores position plus one in 32 bits, with 0 for an empty slot, so the count has to
    // stay below that range.
    if (count_ >= std::numeric_limits<std::uint32_t>::max() - 1) throw std::length_error("too many variables in one workspace");
    // Everything that can fail comes before the new entry is counted.
    const std::size_t b = placeOf(count_).first;
    // Removing variables keeps their blocks, so a block may already be there for the new entry.
    if (b == blocks_.size()) {
        // Reserving first means push_back cannot fail and lose the block just allocated.
        blocks_.reserve(b + 1);
        // Raw memory: entries are constructed one by one as variables are added, and only the
        // first count_ places hold live ones.
        blocks_.push_back(static_cast<Entry*>(::operator new(blockRoom(b) * sizeof(Entry))));
    }
    // The same test as after the increment below, made early so that rebuildIndex need not
    // allocate once the entry exists.
    if (2 * (count_ + 1) + 2 > slots_.size()) {
        std::size_t room = 16;
        while (room < 2 * (count_ + 1) + 2) room *= 2;
        slots_.reserve(room);
    }
    const char* stored = storeName(name);
    new (&entry(count_)) Entry{std::move(value), stored};
    ++count_;
    // count_ now equals the new entry's position plus one, which is the value the index stores.
    if (2 * count_ + 2 > slots_.size())
        rebuildIndex();  // fits in the room reserved above
    else
        slots_[slotOf(name)] = static_cast<std::uint32_t>(count_);
}

// Later entries move down one place to keep the order of definition, so the cost grows with the
// number of variables behind the removed one, and pointers that find gave for those no longer
// match their names.
bool Workspace::remove(std::string_view name) {
    if (count_ == 0) return false;
    const std::uint32_t found = slots_[slotOf(name)];
    if (found == 0) return false;
    const std::size_t at = found - 1;
    // Counted before the shift below overwrites the entry's name pointer.
    deadNameBytes_ += sizeof(std::uint32_t) + nameOf(entry(at)).size();
    for (std::size_t k = at; k + 1 < count_; ++k) {
        entry(k).value = std::move(entry(k + 1).value);
        entry(k).name = entry(k + 1).name;
    }
    --count_;
    entry(count_).~Entry();
    if (count_ == 0)
        clear();
    else {
        // Names are repacked once more than half their bytes belong to removed variables: with 100
        // bytes stored, 51 dead ones trigger it.
        if (2 * deadNameBytes_ > nameBytes_) compactNames();
        // The shift changed the positions of later entries, and just emptying one slot could cut a
        // probe chain.
        rebuildIndex();
    }
    return true;
}

void Workspace::clear() {
    // The workspace is empty before any value is let go.
    std::vector<Entry*> blocks;
    blocks.swap(blocks_);
    std::vector<std::unique_ptr<char[]>> pages;
    pages.swap(pages_);
    // With the members already reset, a value whose destruction came back to this workspace would
    // find it empty, not half destroyed.
    const std::size_t count = std::exchange(count_, 0);
    pageUsed_ = pageRoom_ = nameBytes_ = deadNameBytes_ = 0;
    slots_.clear();
    slots_.shrink_to_fit();
    for (std::size_t at = 0; at < count; ++at) {
        const auto [b, k] = placeOf(at);
        blocks[b][k].~Entry();
    }
    // The blocks came from plain operator new, so freeing them runs no destructors; the loop above
    // has done that.
    for (Entry* block : blocks) ::operator delete(block);
}

std::pair<std::string_view, const vxArray&> Workspace::Iterator::operator*() const {
    const Entry& e = ws_->entry(at_);
    return {ws_->nameOf(e), e.value};
}

std::vector<std::pair<std::string, vxArray>> Workspace::entries() const {
    std::vector<std::pair<std::string, vxArray>> out;
    out.reserve(count_);
    for (std::size_t at = 0; at < count_; ++at) out.emplace_back(std::string(nameOf(entry(at))), entry(at).value);
    return out;
}

std::vector<std::string> Workspace::names() const {
    std::vector<std::string> out;
    out.reserve(count_);
    for (std::size_t at = 0; at < count_; ++at) out.emplace_back(nameOf(entry(at)));
    return out;
}

Runtime& Runtime::instance() {
    static Runtime rt;
    return rt;
}

// The bottom frame stands for the prompt and uses the base workspace; popFrame never removes it,
// so currentWorkspace and currentFrame have a frame to return.
Runtime::Runtime() { frames_.push_back(Frame{&base_, "", ""}); }

Workspace& Runtime::currentWorkspace() { return *frames_.back().workspace; }
const Frame& Runtime::currentFrame() const { return frames_.back(); }

// Searches from the innermost frame outwards and skips those without a file, so code evaluated
// from within /a/b/c.k still gets /a/b.
std::string Runtime::folderOfRunningFile() const {
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
        if (!it->file.empty()) return folderOf(it->file);
    }
    return "";
}

void Runtime::pushFrame(Frame f) { frames_.push_back(std::move(f)); }

void Runtime::popFrame() {
    if (frames_.size() > 1) frames_.pop_back();
}

// A second registration under the same name replaces the first.
void Runtime::registerFunction(const std::string& name, NativeFunction fn) { functions_[name] = std::move(fn); }

const NativeFunction* Runtime::findFunction(const std::string& name) const {
    auto it = functions_.find(name);
    return it == functions_.end() ? nullptr : &it->second;
}

// The names come out sorted, as the map orders them.
std::vector<std::string> Runtime::functionNames() const {
    std::vector<std::string> out;
    for (const auto& e : functions_) out.push_back(e.first);
    return out;
}

std::vector<vxArray> callFunction(const std::string& name, std::vector<vxArray> args, int nargout, bool calledByName) {
    Runtime& rt = Runtime::instance();
    if (const NativeFunction* fn = rt.findFunction(name)) {
        // The caller's workspace is fixed here, before the function can push frames of its own.
        CallContext ctx{rt, rt.currentWorkspace(), nargout, calledByName};
        return (*fn)(ctx, args);
    }
    // An empty hook and a nullopt from it both end in the undefined-function error; an empty
    // result list counts as a successful call.
    if (rt.callUserFunction) {
        if (auto r = rt.callUserFunction(name, args, nargout)) return std::move(*r);
    }
    throw HostUserError("KALVEX:UndefinedFunction", "Undefined function '" + name + "'.");
}

}  // namespace kalvex
