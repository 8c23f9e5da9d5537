#include "linux/name_changes.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace cfgconv {
namespace {

constexpr std::uint32_t kNameEvents =
    IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE;

// One change as the kernel tells it: what happened, to which name, and the
// cookie that pairs the two halves of a rename.
struct Change {
  std::uint32_t mask = 0;
  std::uint32_t cookie = 0;
  const char* name = "";
};

bool Is(const Change& change, std::uint32_t mask, const char* name) {
  return (change.mask & mask) != 0 && std::strcmp(change.name, name) == 0;
}

}  // namespace

bool NameChanges::Watch(int directory) {
  ScopedFd fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd.valid()) return false;
  // The directory held, whatever its path names by now.
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", directory);
  if (inotify_add_watch(fd.get(), path, kNameEvents | IN_ONLYDIR) < 0) {
    return false;
  }
  fd_.Reset(fd.Release());
  return true;
}

NameChanges::AroundExchange NameChanges::Around(const char* first,
                                                const char* second) const {
  AroundExchange around;
  if (!fd_.valid()) return around;
  // A few renames fit many times over; more than fit tell nothing.
  alignas(inotify_event) char buffer[8192];
  const ssize_t got = read(fd_.get(), buffer, sizeof buffer);
  if (got <= 0) return around;
  constexpr int kMostChanges = 64;
  Change changes[kMostChanges];
  int count = 0;
  for (ssize_t at = 0;
       at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
    if ((event->mask & IN_Q_OVERFLOW) != 0 || count == kMostChanges) {
      return AroundExchange{};
    }
    if (event->len > 0) {
      changes[count++] = {event->mask, event->cookie, event->name};
    }
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
  // The exchange is two renames: the first name to the second, and the
  // second to the first, each with a cookie of its own.
  for (int i = 0; i < count; ++i) {
    const bool exchange = !around.exchange_seen && i + 3 < count &&
                          Is(changes[i], IN_MOVED_FROM, first) &&
                          Is(changes[i + 1], IN_MOVED_TO, second) &&
                          changes[i + 1].cookie == changes[i].cookie &&
                          Is(changes[i + 2], IN_MOVED_FROM, second) &&
                          Is(changes[i + 3], IN_MOVED_TO, first) &&
                          changes[i + 3].cookie == changes[i + 2].cookie;
    if (exchange) {
      around.exchange_seen = true;
      i += 3;
    } else if (!around.exchange_seen &&
               std::strcmp(changes[i].name, first) == 0) {
      around.first_changed_before = true;
    } else if (around.exchange_seen &&
               std::strcmp(changes[i].name, second) == 0) {
      around.second_changed_after = true;
    }
  }
  return around;
}

}  // namespace cfgconv
