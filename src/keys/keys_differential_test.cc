// A differential test of the verbs: random INI texts, random sequences of
// --set and --del, and a model of what a section and a key are written here
// again, plainly and apart from the code under test. After every step the
// text the verbs made is read by the model, and must hold what the model's
// own edit of its reading says it holds; a second identical step must change
// no byte.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "keys/key_lines_for_tests.h"
#include "keys/keys.h"

namespace zoruzi {
namespace {

// --- the model ------------------------------------------------------------

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// A blank here is a space or a tab, nothing else. Once a first other character is found, the
// search from the end must find one too, so the length holds: "  a b " gives first 2, last 4 and
// "a b".
std::string Strip(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::size_t Indent(const std::string& line) {
  const std::size_t first = line.find_first_not_of(" \t");
  return first == std::string::npos ? line.size() : first;
}

struct ModelKey {
  std::string name;
  std::string value;
};
struct ModelSection {
  std::string name;
  std::vector<ModelKey> keys;
};
// The unnamed section first, then every section in the order of the file.
using Model = std::vector<ModelSection>;

// One pass over the lines. The model starts with the unnamed section, so model.back() exists
// before any header is met.
Model Read(const std::vector<std::string>& lines) {
  Model model(1);
  // Points into the keys of the last section. close() resets it before either vector grows, so it
  // is not used after a reallocation.
  ModelKey* open = nullptr;  // the key whose value may go on
  std::size_t open_indent = 0;
  std::string blanks;  // blank lines seen inside a value, not yet known to be in it
  // A value ends at a header, at a line no deeper than its key, or at the end of the text; its
  // trailing blanks and LFs go then, and blank lines still pending are dropped.
  const auto close = [&] {
    if (open != nullptr) {
      while (!open->value.empty() &&
             (open->value.back() == '\n' || open->value.back() == ' ' || open->value.back() == '\t')) {
        open->value.pop_back();
      }
    }
    open = nullptr;
    blanks.clear();
  };
  for (const std::string& line : lines) {
    const std::string text = Strip(line);
    const bool header = !text.empty() && text[0] == '[' && text.find(']') != std::string::npos;
    if (text.empty()) {
      if (open != nullptr) blanks += '\n';
      continue;
    }
    // One character deeper is enough for a continuation, even for "    k = v", which is then value
    // text and no key. Under "a=1", a blank line, "    # inside" and "    more" give "1\n\nmore":
    // the comment lets the blank line in but adds no text.
    if (open != nullptr && !header && Indent(line) > open_indent) {
      open->value += blanks;
      blanks.clear();
      if (text[0] != ';' && text[0] != '#') open->value += "\n" + text;
      continue;
    }
    close();
    if (header) {
      model.push_back({Strip(text.substr(1, text.find(']') - 1)), {}});
    } else if (text[0] != ';' && text[0] != '#' && line.find('=') != std::string::npos) {
      // The first "=" splits the line, so "a = a=b" is key "a" with value "a=b".
      const std::size_t equals = line.find('=');
      model.back().keys.push_back({Strip(line.substr(0, equals)), Strip(line.substr(equals + 1))});
      open = &model.back().keys.back();
      open_indent = Indent(line);
    }
  }
  close();
  return model;
}

bool Same(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

// The value is stripped because Read would give it so. For an empty section name the loop always
// ends at model[0], so the push_back below adds named sections only.
void ModelSet(Model& model, const std::string& section, const std::optional<std::string>& key,
              const std::string& value) {
  for (ModelSection& s : model) {
    if (!Same(s.name, section)) continue;
    if (!key) return;
    for (ModelKey& k : s.keys) {
      if (Same(k.name, *key)) {
        k.value = Strip(value);
        return;
      }
    }
    s.keys.push_back({*key, Strip(value)});
    return;
  }
  model.push_back({section, {}});
  if (key) model.back().keys.push_back({*key, Strip(value)});
}

void ModelDelete(Model& model, const std::string& section, const std::optional<std::string>& key) {
  for (std::size_t i = 0; i < model.size(); ++i) {
    ModelSection& s = model[i];
    if (!Same(s.name, section)) continue;
    if (key) {
      std::erase_if(s.keys, [&key](const ModelKey& k) { return Same(k.name, *key); });
    } else if (i == 0) {
      s.keys.clear();  // the unnamed section loses its lines, but is still first
    } else {
      // The next section moves into slot i, so i steps back to have it looked at too; i is at
      // least 1 here, so it cannot wrap.
      model.erase(model.begin() + static_cast<long>(i--));
    }
  }
}

std::string Shown(const Model& model) {
  std::string out;
  for (const ModelSection& s : model) {
    out += "[" + s.name + "]\n";
    for (const ModelKey& k : s.keys) out += "  " + k.name + " = <" + k.value + ">\n";
  }
  return out;
}

// --- random texts and steps -------------------------------------------------

const std::vector<std::string> kSections = {"", "alpha", "Beta", "gamma delta"};
const std::vector<std::string> kKeys = {"a", "B", "key one", "x.y"};

// All draws come from one engine, so adding or moving a draw changes the texts and steps after it.
struct Random {
  std::mt19937 engine;
  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(engine); }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(Below(static_cast<int>(items.size())))];
  }
  // Returned as a copy, made before the temporary vector that Pick refers into is gone.
  std::string Blanks() { return Pick(std::vector<std::string>{"", "", " ", "  ", "\t"}); }
  std::string Cased(std::string name) {
    for (char& c : name) {
      if (Below(3) == 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return name;
  }
  std::string Value() {
    return Pick(std::vector<std::string>{"", "1", "two words", "a=b", " padded ", "%x%", "[v]",
                                         "; not a comment"});
  }
  std::string Line() {
    switch (Below(9)) {
      case 0:
        return Blanks() + "[" + Blanks() + Cased(Pick(kSections)) + Blanks() + "]" +
               Pick(std::vector<std::string>{"", " ; note"});
      case 1:
      case 2:
      case 3:
        return Blanks() + Cased(Pick(kKeys)) + Blanks() + "=" + Blanks() + Value();
      case 4:
        return Blanks() + Pick(std::vector<std::string>{";", "#"}) + " a = 1";
      case 5:
        return Blanks();
      case 6:
        // Four blanks are deeper than any indent Blanks() gives, so right after a key line of
        // cases 1 to 3 this goes on with its value. With no value open, "k = v" is a key.
        return "    " + Pick(std::vector<std::string>{"more", "# inside", "k = v"});
      case 7:
        return Blanks() + "other line";
      default:
        // Without "]" this is no header, and without "=" no key, but it does end an open value.
        return "[open";
    }
  }
};

std::vector<std::string> Texts(const KeyFile& file) {
  std::vector<std::string> out;
  for (const KeyFileLine& line : file.Lines) out.emplace_back(line.Text);
  return out;
}

std::string Bytes(const KeyFile& file) { return BytesOf(file.Lines); }

TEST(KeysDifferentialTest, RandomEditsHoldWhatTheModelSays) {
  // The fixed seed makes a failing round come again on the next run of the same build.
  Random random{std::mt19937(20261224)};
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::string> original;
    for (int n = random.Below(14); n > 0; --n) original.push_back(random.Line());
    std::string text;
    for (const std::string& line : original) text += line + "\n";
    TextStore store;
    KeyFile file{{}, &store};
    for (const std::string& line : original) {
      // Text and bytes are views of the stored copy, so store has to outlive file.
      const std::string_view kept = store.Store(line + "\n");
      file.Lines.push_back({kept.substr(0, line.size()), kept});
    }
    // Read only here; from then on ModelSet and ModelDelete carry the model along, apart from the
    // lines the verbs make.
    Model model = Read(original);
    std::string steps;
    for (int step = 0; step < 6; ++step) {
      const std::string section = random.Cased(random.Pick(kSections));
      std::optional<std::string> key;
      if (random.Below(4) != 0) key = random.Cased(random.Pick(kKeys));
      const bool set = random.Below(3) != 0;
      const std::string value = random.Value();
      steps += (set ? " --set [" : " --del [") + section + "] " + key.value_or("-") +
               (set ? " <" + value + ">" : "");
      if (set) {
        SetKey(file, section, key, value);
        ModelSet(model, section, key, value);
      } else {
        DeleteKeys(file, section, key);
        ModelDelete(model, section, key);
      }
      const std::string what = "round " + std::to_string(round) + ", file:\n" + text +
                               "steps:" + steps;
      ASSERT_EQ(Shown(Read(Texts(file))), Shown(model)) << what;
      // Bytes are compared, not readings: a change of spacing or of a line end would pass through
      // Read unseen.
      const std::string bytes = Bytes(file);
      if (set) {
        SetKey(file, section, key, value);
      } else {
        DeleteKeys(file, section, key);
      }
      ASSERT_EQ(Bytes(file), bytes) << what << " (the second identical step)";
    }
  }
}

}  // namespace
}  // namespace zoruzi
