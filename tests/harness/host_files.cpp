// The host's files for a test visit, laid out as the host writes them.
#include "harness/harness.h"

#include <ctime>

#if __has_include("hostsim.h")
#include "hostsim.h"
// Set when hostsim.h can be included, and it chooses how the make_ functions below encode their
// records. The _by_hand functions are compiled either way, so a test can hold the simulator's
// bytes against them.
#define HARNESS_HOSTSIM 1
#endif

namespace harness {

namespace {

// Cuts or space-pads text to exactly width, so the replacement is as long as what it replaces and
// later offsets stay put: "2400" in a field of 5 becomes "2400 ". The record must already reach
// off + width, or the replace would lengthen it.
void put(std::string& rec, size_t off, const std::string& text, size_t width) {
  std::string f = text.substr(0, width);
  f.resize(width, ' ');
  rec.replace(off, width, f);
}

// Low byte first, keeping only the low 16 bits: 600 (0x0258) is stored as 58 02, and -1 as FF FF,
// which le16 reads back as -1.
void put16(std::string& rec, size_t off, int v) {
  rec[off] = char(v & 0xFF);
  rec[off + 1] = char((v >> 8) & 0xFF);
}

std::string first_word(const std::string& s) {
  size_t sp = s.find(' ');
  return sp == std::string::npos ? s : s.substr(0, sp);
}

// Callers take the hour from characters 0-1 and the minute from 3-4, so a logon_time set by a test
// needs its leading zero: "9:15" would give minute 5.
std::string logon_text(const CallerSetup& c) {
  if (!c.logon_time.empty()) return c.logon_time;
  time_t now = time(nullptr);
  tm t;
  gmtime_r(&now, &t);
  char buf[8];
  snprintf(buf, sizeof buf, "%02d:%02d", t.tm_hour, t.tm_min);
  return buf;
}

}  // namespace

// The result is signed, so bytes 00 80 give -32768. A -1 can mean either a record too short for
// the field or a stored FF FF.
int le16(const std::string& rec, size_t offset) {
  if (rec.size() < offset + 2) return -1;
  return int16_t(uint16_t((unsigned char)rec[offset] | ((unsigned char)rec[offset + 1] << 8)));
}

std::string pcboard_sys_by_hand(const CallerSetup& c) {
  // Offsets not set below, such as 12, stay spaces.
  std::string r(128, ' ');
  put(r, 0, "-1", 2);  // display
  put(r, 2, " 0", 2);  // printer
  put(r, 4, " 0", 2);  // page bell
  put(r, 6, "-1", 2);  // caller alarm
  r[8] = ' ';          // sysop flag
  put(r, 9, "-1", 2);  // error corrected
  r[11] = c.graphics ? 'Y' : 'N';
  put(r, 13, c.port_speed, 5);
  put(r, 18, c.connect_speed, 5);
  put16(r, 23, c.user_record);
  put(r, 25, first_word(c.name), 15);
  // Read once, so the minute count at 52 and the text at 56 agree even if the clock passes a
  // minute meanwhile. "23:50" gives 23 * 60 + 50 = 1430.
  std::string at = logon_text(c);
  int h = std::stoi(at.substr(0, 2)), m = std::stoi(at.substr(3, 2));
  put16(r, 52, h * 60 + m);
  put16(r, 54, 0);
  put(r, 56, at, 5);
  put16(r, 61, c.time_allowed);
  r[65] = 0;  // conference
  put16(r, 76, 0);
  put16(r, 78, 0);
  put(r, 80, "", 4);
  put(r, 84, c.name, 25);
  put16(r, 109, c.time_allowed);
  return r;
}

std::string user_record_by_hand(const CallerSetup& c) {
  std::string r(400, ' ');
  put(r, 0, c.name, 25);
  put(r, 25, c.city, 24);
  put(r, 49, c.password, 12);
  put(r, 61, "555-555-0100", 13);
  put(r, 74, "555-555-0199", 13);
  put(r, 87, c.last_date_on, 6);
  put(r, 93, "10:00", 5);
  // A single byte, unlike the 16-bit counts around it: values above 255 lose their high bits.
  r[107] = char(c.security);
  put16(r, 108, 7);  // times on
  r[110] = char(c.page_length);
  put16(r, 111, 2);  // uploads
  put16(r, 113, 5);  // downloads
  put(r, 123, "FIRST COMMENT", 30);
  put(r, 153, "SECOND COMMENT", 30);
  put16(r, 183, c.elapsed_today);
  put(r, 185, "000000", 6);  // no expiry
  // The record began as spaces, so binary fields must be cleared explicitly; two spaces left in
  // one would read through le16 as 0x2020, or 8224.
  r[191] = 0;
  r[192] = 0;
  for (int i = 208; i < 224; ++i) r[i] = 0;  // byte counters: zero as a host real
  for (int i = 392; i < 395; ++i) r[i] = 0;
  // Must follow the loop above, which clears this byte too.
  r[392] = char(c.kit_flags);
  return r;
}

namespace {

// The PCBOARD.DAT lines of a test host: plain Linux paths into dir.
std::map<int, std::string> dat_lines(const TempDir& dir, const CallerSetup& c) {
  std::map<int, std::string> l;
  // Gives every line a value first, so the assignments below need only name the lines that differ.
  for (int i = 1; i <= 150; ++i) l[i] = "0";
  // Line 1 names the host version at characters 21 and 22.
  l[1] = "PCBOARD.DAT version 14.5 (test host)";
  l[2] = "TEST SYSOP";
  l[5] = "-1";  // local graphics
  // These file names must match the paths the Bbs constructor sets, since tests read the files
  // back through those.
  l[29] = dir / "USERS";
  l[30] = dir / "CALLER.LOG";
  l[41] = dir / "NODES";
  l[47] = dir / "FAREWELL";
  l[52] = "COM1";
  l[56] = "ATH1";
  l[57] = " 0";
  l[61] = " 0";  // off-hook on logoff
  l[71] = "-1";  // allow all characters
  l[78] = " 0";
  l[81] = " 0";
  l[89] = "0";   // no keyboard limit
  l[90] = " 0";  // single node
  l[91] = "1";
  l[96] = ".ZIP";
  for (int i = 97; i <= 106; ++i) l[i] = "MACRO " + std::to_string(i - 96);
  l[110] = "37";
  l[111] = "0;40";
  l[112] = " 0";  // no event
  l[113] = "00:00";
  l[114] = "0";
  l[116] = " 0";
  l[119] = "1";
  // Applied last, so a test's own line wins over any above. Redirecting a path here does not move
  // the matching Bbs path, and keys outside 1 to 150 are never written out.
  for (auto& [k, v] : c.dat) l[k] = v;
  return l;
}

}  // namespace

std::string make_pcboard_dat(const TempDir& dir, const CallerSetup& c) {
  auto l = dat_lines(dir, c);
#ifdef HARNESS_HOSTSIM
  std::vector<std::string> lines(150);
  for (int i = 1; i <= 150; ++i) lines[size_t(i - 1)] = l[i];
  return hostsim::encode_dat(lines);
#else
  std::string out;
  for (int i = 1; i <= 150; ++i) out += l[i] + "\r\n";
  return out;
#endif
}

#ifdef HARNESS_HOSTSIM
// The host simulator encodes the records from readable values.
std::string make_pcboard_sys(const CallerSetup& c) {
  std::string r = hostsim::default_sys();
  const auto& f = hostsim::sys_fields();
  std::string at = logon_text(c);
  int minute = std::stoi(at.substr(0, 2)) * 60 + std::stoi(at.substr(3, 2));
  size_t sp = c.name.find(' ');
  // The map is walked in alphabetical order of field name, not as listed, so no entry may depend
  // on one above it.
  for (auto [k, v] : std::map<std::string, std::string>{
           {"display", "-1"},
           {"printer", " 0"},
           {"page_bell", " 0"},
           {"caller_alarm", "-1"},
           {"sysop_flag", " "},
           {"error_corrected", "-1"},
           {"graphics", c.graphics ? "Y" : "N"},
           {"port_speed", c.port_speed},
           {"connect_speed", c.connect_speed},
           {"user_record", std::to_string(c.user_record)},
           {"name_first", sp == std::string::npos ? c.name : c.name.substr(0, sp)},
           {"name_full", c.name},
           {"logon_minute", std::to_string(minute)},
           {"logon_time", at},
           {"time_allowed", std::to_string(c.time_allowed)},
           {"minutes_remaining", std::to_string(c.time_allowed)},
           {"language", ""}})
    hostsim::set_field(r, f, k, v);
  return r;
}

// The fixed values (phones, times on, uploads, comments) repeat those in user_record_by_hand;
// change both together or the two records stop matching.
std::string make_user_record(const CallerSetup& c) {
  std::string r = hostsim::default_user();
  const auto& f = hostsim::user_fields();
  for (auto [k, v] :
       std::map<std::string, std::string>{{"name", c.name},
                                          {"city", c.city},
                                          {"password", c.password},
                                          {"phone1", "555-555-0100"},
                                          {"phone2", "555-555-0199"},
                                          {"last_date_on", c.last_date_on},
                                          {"last_time_on", "10:00"},
                                          {"security", std::to_string(c.security)},
                                          {"times_on", "7"},
                                          {"page_length", std::to_string(c.page_length)},
                                          {"uploads", "2"},
                                          {"downloads", "5"},
                                          {"comment1", "FIRST COMMENT"},
                                          {"comment2", "SECOND COMMENT"},
                                          {"elapsed_today", std::to_string(c.elapsed_today)},
                                          {"kit_flags", std::to_string(c.kit_flags)}})
    hostsim::set_field(r, f, k, v);
  return r;
}
#else
// Without the simulator both names yield the same bytes, so comparing them checks nothing further.
std::string make_pcboard_sys(const CallerSetup& c) { return pcboard_sys_by_hand(c); }
std::string make_user_record(const CallerSetup& c) { return user_record_by_hand(c); }
#endif

std::string make_node_record(char status, const std::string& node, const std::string& name,
                             const std::string& city) {
#ifdef HARNESS_HOSTSIM
  // The host simulator is the reference for the host's own files.
  return hostsim::encode_node(status, node, name, city);
#else
  // The fields fill the record exactly: 2 + 2 + 25 + 24 = 53, with offset 1 left a space.
  std::string r(53, ' ');
  r[0] = status;
  put(r, 2, node, 2);
  put(r, 4, name, 25);
  put(r, 29, city, 24);
  return r;
#endif
}

// Only the first call writes; later changes to `c` have no effect until write_host_files is
// called.
const Bbs& TestBoard::bbs() { return bbs_ ? *bbs_ : write_host_files(); }

const Bbs& TestBoard::write_host_files() {
  // Destroys the previous Bbs, so references from earlier calls become invalid. Whatever the door
  // changed in the rewritten files is lost, but CALLER.LOG and NODES are not touched.
  bbs_ = std::make_unique<Bbs>(d, c);
  return *bbs_;
}

// Keeps a reference to the directory, which must outlive this object; in TestBoard it does, as `d`
// is declared before `bbs_`.
Bbs::Bbs(const TempDir& d, const CallerSetup& c) : dir(d) {
  dat_path = d / "PCBOARD.DAT";
  sys_path = d / "PCBOARD.SYS";
  users_path = d / "USERS";
  log_path = d / "CALLER.LOG";
  cfg_path = d / "vorlane.cfg";
  nodes_path = d / "NODES";
  write_file(dat_path, make_pcboard_dat(d, c));
  write_file(sys_path, make_pcboard_sys(c));
  // The caller's record at its number; the records before it belong to others.
  std::string users;
  // With user_record 3, two other callers come first and this one starts at byte 800, after two
  // 400-byte records. With 1 the loop writes nothing.
  for (int i = 1; i < c.user_record; ++i) {
    CallerSetup other;
    other.name = "OTHER CALLER " + std::to_string(i);
    users += make_user_record(other);
  }
  users += make_user_record(c);
  write_file(users_path, users);
  std::string cfg;
  for (auto& line : c.game_cfg) cfg += line + "\r\n";
  write_file(cfg_path, cfg);
  // Read back before any door runs, so a test can later diff the files against their starting
  // bytes.
  sys_at_start = read_file(sys_path);
  users_at_start = read_file(users_path);
}

std::vector<std::string> Bbs::args(const std::vector<std::string>& extra) const {
  std::vector<std::string> a{cfg_path, dir.path()};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

}  // namespace harness
