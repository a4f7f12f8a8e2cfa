// The settings file: an INI file read and written key by key, the way Windows' profile-string
// functions do it, so a file moves between the Windows and the Linux build unchanged.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace quorvel::settings {

inline constexpr std::string_view kSection = "zhuce";
inline constexpr std::size_t kMaxValueBytes = 10239;

// The value of key in section of INI text, empty when missing. A line ends at CR LF, LF or a CR
// alone. Section and key names compare
// without ASCII case, blanks around keys and values are dropped, the first occurrence wins, and
// a value comes back cut to kMaxValueBytes. One pair of matching quotes (" or ') around a value
// is dropped.
std::string profileGet(std::string_view ini, std::string_view section, std::string_view key);

// INI text with key set to value in section: its own line replaced, or added after the section's
// last key line (the section added at the end of the text when missing). Every other line is kept
// byte for byte. An empty value is written as "key=". A value ends at its first CR or LF (so it can
// never add a line of its own), and a value that reading would change (blanks at either end,
// surrounding quotes) is written in double quotes, so it reads back exactly. New lines take the
// text's first line ending (CR LF, LF or CR), CR LF when it has none.
std::string profileSet(std::string_view ini, std::string_view section, std::string_view key,
                       std::string_view value);

// The settings file at one path. A write costs the calling thread next to nothing, however large
// the file: the value is kept pending, and a writer thread of this library stores it within about
// a second, the file read afresh so that every other line stays byte for byte. Of several writes
// to one key only the last value is stored; writes to different keys all are. Every handle on the
// same path in the process shares the pending values, so any read sees the last write.
class SettingsFile {
 public:
  explicit SettingsFile(std::string path);
  // Stores everything still pending before returning, as flush() does.
  ~SettingsFile();
  SettingsFile(const SettingsFile&) = delete;
  SettingsFile& operator=(const SettingsFile&) = delete;

  const std::string& path() const { return path_; }

  // The value last written to key, stored yet or not; otherwise the file's.
  std::string read(std::string_view key) const;
  // Keeps the value pending for the writer and returns true; whether it could be stored is
  // told by flush().
  bool write(std::string_view key, std::string_view value) const;
  // Stores everything still pending before returning. False when a value written since the last
  // flush could not be stored (a missing folder, a full disk): the file is then as it was, and
  // the value is dropped, as a failed write always was.
  bool flush() const;
  // Called on the writer's thread (or a flush's) each time a store fails, until this handle goes.
  void onStoreFailed(std::function<void()> tell);

 private:
  struct Shared;
  static std::shared_ptr<Shared> sharedFor(const std::string& path);

  std::string path_;
  std::shared_ptr<Shared> shared_;
  bool tellsFailures_ = false;
};

}  // namespace quorvel::settings
