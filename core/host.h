// Host services: what the walk, the checksum and matching ask of whoever
// runs them. The window shows the status text and pumps its event loop;
// the command line draws a progress line; tests record the calls.
// All calls come from the thread that started the walk or the match.
#pragma once

#include <cerrno>
#include <string>

namespace varniskii {

class Host {
 public:
  virtual ~Host() = default;
  // The walk is about to examine path. Each host shows it in its own way
  // (the window as its status text); the walk only reports it.
  virtual void examining(const std::string& path) { (void)path; }
  // Handles every waiting window event, then returns. May be rate-limited.
  virtual void process_events() {}
  // A directory that could not be opened or listed; the walk goes on with
  // the rest of the tree.
  virtual void unreadable_directory(const std::string& path, int err) {
    (void)path;
    (void)err;
  }
  // A directory that is one the walk is already inside (a bind mount of
  // it, or the chosen folder reached through itself), named with the
  // folder it is again: it is not walked a second time.
  virtual void directory_cycle(const std::string& path,
                               const std::string& again) {
    (void)path;
    (void)again;
  }
  // A directory more than kMaxWalkDepth levels below the chosen folder:
  // not entered, and counted as unreadable. Hosts that do not say why
  // take it for one that could not be opened.
  virtual void too_deep_directory(const std::string& path) {
    unreadable_directory(path, ENAMETOOLONG);
  }
  // A file that could not be opened, statted or read: it has no line.
  virtual void unreadable_file(const std::string& path, int err) {
    (void)path;
    (void)err;
  }
  // The archive member being read, while one archive takes long.
  virtual void reading_member(const std::string& path) { (void)path; }
  // An archive member (or an archive) that could not be keyed, and why.
  virtual void unreadable_member(const std::string& path,
                                 const std::string& reason) {
    (void)path;
    (void)reason;
  }
};

}  // namespace varniskii
