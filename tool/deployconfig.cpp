// deploy.ini reader.
#include "tool/deployconfig.h"

#include <cctype>
#include <fstream>
#include <map>
#include <optional>
#include <utility>

#include "buildconfig.h"
#include "platform/programdir.h"
#include "tool/logging.h"
#include "tool/privatefiles.h"

namespace pos {
namespace {

// Only spaces, tabs, CR and LF are stripped; stripping CR matters for files with CRLF line ends,
// because getline leaves the CR on the line. Input that is all whitespace gives "".
std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n";
  std::string::size_type b = s.find_first_not_of(ws);
  if (b == std::string::npos) return std::string();
  std::string::size_type e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// Maps "section.key", as LoadDeployConfig builds it, to the string member it sets. mqtt.tls is
// absent because it is parsed as a switch, and any key not found here is reported as unknown.
std::map<std::string, std::string DeployConfig::*> KeyTable() {
  return {
      {"api.base_url", &DeployConfig::api_base_url},
      {"api.ca_file", &DeployConfig::api_ca_file},
      {"mqtt.host", &DeployConfig::mqtt_host},
      {"mqtt.ca_file", &DeployConfig::mqtt_ca_file},
      {"mqtt.instance_id", &DeployConfig::mqtt_instance_id},
      {"mqtt.access_key_id", &DeployConfig::mqtt_access_key_id},
      {"mqtt.access_key_secret", &DeployConfig::mqtt_access_key_secret},
      {"mqtt.group_id", &DeployConfig::mqtt_group_id},
      {"oss.endpoint", &DeployConfig::oss_endpoint},
      {"oss.bucket", &DeployConfig::oss_bucket},
      {"oss.access_key_id", &DeployConfig::oss_access_key_id},
      {"oss.access_key_secret", &DeployConfig::oss_access_key_secret},
      {"site.vendor_url", &DeployConfig::site_vendor_url},
  };
}

// Keys whose values are secrets: their values never reach the log.
bool IsSecretName(const std::string& key) {
  std::string lower;
  for (char c : key) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The substring test ignores case, so "mqtt.access_key_id" and "oss.access_key_id" count as
  // secret through "key", not only the *_secret keys.
  return lower.find("secret") != std::string::npos || lower.find("key") != std::string::npos;
}

// A line that cannot be used, as the log may show it: a section header as
// it is, a "key = value" line with its value only when the key is not a
// secret, any other line not at all (it may be a piece of a secret).
std::string Shown(const std::string& line) {
  // Called only with trimmed, non-empty lines, so front() always has a character. A header is
  // tested as a whole, brackets included.
  if (line.front() == '[') return IsSecretName(line) ? "(a section header, not shown)" : line;
  const std::string::size_type eq = line.find('=');
  // Only the length is logged, e.g. a 40-character line shows as "(40 characters, not shown)".
  if (eq == std::string::npos) return "(" + std::to_string(line.size()) + " characters, not shown)";
  const std::string key = Trim(line.substr(0, eq));
  if (IsSecretName(key)) return key + " = (not shown)";
  return line;
}

}  // namespace

// An exact match that ignores case: "On" and "TRUE" pass, while " on" with a blank does not. On an
// unrecognised text *value is left untouched and false is returned.
bool ParseDeploySwitch(const std::string& text, bool* value) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "1" || lower == "true" || lower == "yes" || lower == "on") {
    *value = true;
    return true;
  }
  if (lower == "0" || lower == "false" || lower == "no" || lower == "off") {
    *value = false;
    return true;
  }
  return false;
}

DeployConfig DefaultDeployConfig() {
  DeployConfig c;
  c.api_base_url = POS_DEFAULT_API_BASE_URL;
  c.api_ca_file = POS_DEFAULT_API_CA_FILE;
  c.mqtt_host = POS_DEFAULT_MQTT_HOST;
  // A built-in value that is not a recognised switch leaves TLS off.
  if (!ParseDeploySwitch(POS_DEFAULT_MQTT_TLS, &c.mqtt_tls)) c.mqtt_tls = false;
  c.mqtt_ca_file = POS_DEFAULT_MQTT_CA_FILE;
  c.mqtt_instance_id = POS_DEFAULT_MQTT_INSTANCE_ID;
  c.mqtt_access_key_id = POS_DEFAULT_MQTT_ACCESS_KEY_ID;
  c.mqtt_access_key_secret = POS_DEFAULT_MQTT_ACCESS_KEY_SECRET;
  c.mqtt_group_id = POS_DEFAULT_MQTT_GROUP_ID;
  c.oss_endpoint = POS_DEFAULT_OSS_ENDPOINT;
  c.oss_bucket = POS_DEFAULT_OSS_BUCKET;
  c.oss_access_key_id = POS_DEFAULT_OSS_ACCESS_KEY_ID;
  c.oss_access_key_secret = POS_DEFAULT_OSS_ACCESS_KEY_SECRET;
  c.site_vendor_url = POS_DEFAULT_SITE_VENDOR_URL;
  return c;
}

DeployConfig LoadDeployConfig(const std::string& path, std::vector<std::string>* problems) {
  DeployConfig defaults = DefaultDeployConfig();
  std::ifstream in(path, std::ios::binary);
  // A missing or unopenable file is not a problem: the built-in values are returned and nothing is
  // reported.
  if (!in) return defaults;
  // The warning is only logged; the file is still read and used.
  if (IsReadableByOthers(path))
    POS_LOG("deploy.ini: " << path << " can be read by other users of this machine and holds access keys; "
                           << "make it readable by the program's account alone (chmod 600)");

  auto report = [&](const std::string& text) {
    POS_LOG("deploy.ini: " << text);
    if (problems) problems->push_back(text);
  };

  const auto table = KeyTable();
  // Values are collected first and applied only once the whole file has parsed, so a malformed
  // line anywhere discards every value, including those above it.
  std::vector<std::pair<std::string DeployConfig::*, std::string>> overrides;
  // The optional tells an absent mqtt.tls, which keeps the built-in switch, apart from an explicit
  // off.
  std::optional<bool> tls;
  std::string section;
  std::string line;
  int lineNo = 0;
  bool malformed = false;
  while (std::getline(in, line)) {
    ++lineNo;
    // Without removing the three BOM bytes, a first line holding a section header would not start
    // with '['.
    if (lineNo == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);  // UTF-8 BOM
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t.front() == '[') {
      // "[]" is rejected, but "[ ]" passes here and trims to an empty section, which makes every
      // following key line fail the section test below.
      if (t.back() != ']' || t.size() < 3) {
        report("line " + std::to_string(lineNo) + " is not a valid section header: " + Shown(t));
        malformed = true;
        continue;
      }
      section = Trim(t.substr(1, t.size() - 2));
      continue;
    }
    std::string::size_type eq = t.find('=');
    // Key lines before any section header are rejected, and so is "= value" with an empty key.
    if (eq == std::string::npos || Trim(t.substr(0, eq)).empty() || section.empty()) {
      report("line " + std::to_string(lineNo) + " is not \"key = value\" inside a section: " + Shown(t));
      malformed = true;
      continue;
    }
    // e.g. "base_url = x" under [api] gives the key "api.base_url" and the value "x".
    std::string key = section + "." + Trim(t.substr(0, eq));
    std::string value = Trim(t.substr(eq + 1));
    if (!value.empty() && value.front() == '"') {
      // A quoted value ends at its closing quote; what follows may be a comment.
      std::string::size_type close = value.find('"', 1);
      // A quote with no closing quote keeps everything after the opening one. Quoting is the only
      // way for a value to hold ';' or '#' after a blank.
      value = close == std::string::npos ? value.substr(1) : value.substr(1, close - 1);
    } else {
      // "key = value   ; comment": a ';' or '#' after a blank starts a comment.
      for (std::string::size_type i = 1; i < value.size(); ++i) {
        // A ';' or '#' right after other text stays in the value: "a#b" is kept, while "a #b"
        // becomes "a". The scan starts at the second character, so a value that begins with ';' or
        // '#' is kept.
        if ((value[i] == ';' || value[i] == '#') && (value[i - 1] == ' ' || value[i - 1] == '\t')) {
          value = Trim(value.substr(0, i));
          break;
        }
      }
    }
    if (key == "mqtt.tls") {
      bool on = false;
      if (!ParseDeploySwitch(value, &on)) {
        report("line " + std::to_string(lineNo) + ": mqtt.tls is neither on (1, true, yes, on) nor off " +
               "(0, false, no, off): " + value);
        malformed = true;
        continue;
      }
      tls = on;
      continue;
    }
    auto it = table.find(key);
    // An unknown key is reported and its line skipped, but it does not make the file malformed.
    if (it == table.end()) {
      report("line " + std::to_string(lineNo) + " has an unknown key, skipped: " + key);
      continue;
    }
    // A key given twice is applied in file order, so the later value wins.
    overrides.emplace_back(it->second, value);
  }
  // Malformed lines discard all overrides and the TLS switch; unknown keys alone never do.
  if (malformed) {
    report(path + " is malformed; the built-in deployment values stay in force");
    return defaults;
  }
  DeployConfig c = defaults;
  for (const auto& [member, value] : overrides) c.*member = value;
  if (tls) c.mqtt_tls = *tls;
  return c;
}

const DeployConfig& GetDeployConfig() {
  // Loaded once, on the first call, and kept for the life of the program; C++11 initialises a
  // function-local static only once even when first calls race. Problems are only logged here,
  // since no vector is passed.
  static const DeployConfig config = LoadDeployConfig(platform::GetProgramDir() + "/deploy.ini");
  return config;
}

}  // namespace pos
