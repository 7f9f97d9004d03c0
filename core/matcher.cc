#include "core/matcher.h"


#include "core/signature_file.h"
#include "core/stop_flag.h"

namespace varniskii {

namespace {
// Pending events are pumped once per this many lines; the host limits the
// real rate further.
constexpr std::size_t kLinesPerPump = 1024;
}  // namespace

Matcher::Matcher(const std::vector<SignatureLine>& collected)
    : collected_(collected) {
  index_.reserve(collected.size());
  slot_of_line_.reserve(collected.size());
  for (const SignatureLine& line : collected) {
    auto [it, added] = index_.emplace(line.key, slots_.size());
    if (added) slots_.emplace_back();
    slot_of_line_.push_back(it->second);
  }
  unresolved_ = slots_.size();
}

bool Matcher::offer(const std::string& database_line) {
  if (unresolved_ == 0) return false;
  const auto bar = database_line.find('|');
  const std::string_view key =
      bar == std::string::npos
          ? std::string_view(database_line)
          : std::string_view(database_line).substr(bar + 1);
  auto it = index_.find(key);
  if (it != index_.end()) {
    Slot& slot = slots_[it->second];
    if (!slot.found) {
      slot.found = true;
      slot.name = bar == std::string::npos ? "" : database_line.substr(0, bar);
      --unresolved_;
    }
  }
  return unresolved_ != 0;
}

int Matcher::offer_file(const std::string& path, Host& host) {
  std::size_t count = 0;
  return read_signature_file(path, [&](const std::string& line) {
    if (++count % kLinesPerPump == 0) {
      host.process_events();
      // After Stop no row may be added, so the rest is not worth reading.
      if (stop_requested()) return false;
    }
    return offer(line);
  });
}

bool Matcher::emit(Host& host, const MatchSink& sink) const {
  for (std::size_t i = 0; i < collected_.size(); ++i) {
    if (i % kLinesPerPump == 0) host.process_events();
    if (stop_requested()) return false;
    const Slot& slot = slots_[slot_of_line_[i]];
    if (slot.found) sink(collected_[i], slot.name);
  }
  return true;
}

bool match(const std::vector<SignatureLine>& collected,
           const StringList& signatures, Host& host, const MatchSink& sink) {
  Matcher matcher(collected);
  for (const std::string& line : signatures)
    if (!matcher.offer(line)) break;
  return matcher.emit(host, sink);
}

}  // namespace varniskii
