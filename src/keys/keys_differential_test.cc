// A differential test of the verbs: random INI texts, random sequences of
// --set (with --all or not), --add and --del (of a key, a key holding a
// value, or a section), values and bare keys, in either reading, and a model
// of what readers read written here again, plainly and apart from the code
// under test. After every step the text the verbs made is read by the model,
// and what readers see there must be what the model's own edit of its
// reading says; a refused step must change no byte, and a second identical
// step must change no byte either.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "host/errors.h"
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

using Value = std::optional<std::string>;  // none: a bare key

struct ModelKey {
  std::string name;
  Value value;
};
struct ModelSection {
  std::string name;
  std::vector<ModelKey> keys;
};
// Every section as it stands in the file, repeated ones too: the unnamed
// section first, then the others in the order of the file.
using Model = std::vector<ModelSection>;

struct Reader {
  bool linux;  // else the profile reading

  bool IsCommentText(const std::string& text) const {
    return !text.empty() && (text[0] == ';' || (linux && text[0] == '#'));
  }

  // A value or a bare key as readers take it: its inline comment cut
  // (Linux), one pair of quotes around a value dropped (profile).
  std::string Taken(std::string text, bool value = true) const {
    text = Strip(text);
    if (linux) {
      for (std::size_t i = 2; i < text.size(); ++i) {
        if ((text[i] == ';' || text[i] == '#') && (text[i - 1] == ' ' || text[i - 1] == '\t')) {
          text = text.substr(0, i);
          break;
        }
      }
    }
    text = Strip(text);
    if (value && !linux && text.size() >= 2 && (text[0] == '"' || text[0] == '\'') &&
        text.back() == text[0]) {
      text = text.substr(1, text.size() - 2);
    }
    return text;
  }

  Model Read(const std::vector<std::string>& lines) const {
    Model model(1);
    ModelKey* open = nullptr;  // the key whose value may go on (Linux)
    std::size_t open_indent = 0;
    std::string blanks;  // blank lines seen inside a value, not yet known to be in it
    const auto close = [&] {
      if (open != nullptr) {
        std::string& v = *open->value;
        while (!v.empty() && (v.back() == '\n' || v.back() == ' ' || v.back() == '\t')) {
          v.pop_back();
        }
      }
      open = nullptr;
      blanks.clear();
    };
    for (const std::string& line : lines) {
      const std::string text = Strip(line);
      const std::size_t close_at = text.rfind(']');
      const bool header = !text.empty() && text[0] == '[' && close_at != std::string::npos;
      if (text.empty() || IsCommentText(text)) {
        if (open != nullptr && text.empty()) blanks += '\n';
        continue;
      }
      if (open != nullptr && !header && Indent(line) > open_indent) {
        *open->value += blanks + "\n" + Taken(text);
        blanks.clear();
        continue;
      }
      close();
      if (header) {
        model.push_back({Strip(text.substr(1, close_at - 1)), {}});
        continue;
      }
      const std::size_t equals = line.find('=');
      if (equals == std::string::npos) {
        model.back().keys.push_back({Taken(line, false), std::nullopt});
        continue;
      }
      model.back().keys.push_back({Strip(line.substr(0, equals)), Taken(line.substr(equals + 1))});
      if (linux) {
        open = &model.back().keys.back();
        open_indent = Indent(line);
      }
    }
    close();
    return model;
  }

  // The sections that are `name`: every one of that name (Linux), or the
  // first.
  std::vector<std::size_t> Parts(const Model& model, const std::string& name) const {
    std::vector<std::size_t> parts;
    for (std::size_t i = 0; i < model.size(); ++i) {
      if (Lower(model[i].name) != Lower(name)) continue;
      parts.push_back(i);
      if (!linux) break;
    }
    return parts;
  }

  // What readers see: every section name once, and in it every key once
  // (in name order) with the value of the copy in force and the count of
  // its copies.
  std::string Seen(const Model& model) const {
    std::string out;
    std::vector<std::string> done;
    for (const ModelSection& section : model) {
      const std::string name = Lower(section.name);
      if (std::find(done.begin(), done.end(), name) != done.end()) continue;
      done.push_back(name);
      std::map<std::string, std::vector<Value>> keys;
      for (const std::size_t part : Parts(model, name)) {
        for (const ModelKey& k : model[part].keys) keys[Lower(k.name)].push_back(k.value);
      }
      if (name.empty() && keys.empty()) continue;  // an empty unnamed section is none
      out += "[" + name + "]\n";
      for (const auto& [key, copies] : keys) {
        const Value& v = linux ? copies.back() : copies.front();
        out += "  " + key + (v ? " = <" + *v + ">" : " (bare)") + " x" +
               std::to_string(copies.size()) + "\n";
      }
    }
    return out;
  }
};

bool Same(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

bool Holds(const Reader& reader, const ModelKey& k, const Value& v) {
  return k.value.has_value() == v.has_value() && (!v || *k.value == reader.Taken(*v));
}

// A step, and what the model says it does.
struct Step {
  enum Kind { kSet, kSetAll, kAdd, kDelete, kDeleteValue } kind;
  std::string section;
  std::optional<std::string> key;
  Value value;

  std::string Shown() const {
    static const char* const kNames[] = {"--set", "--set --all", "--add", "--del", "--del"};
    std::string out = std::string(" ") + kNames[kind] + " [" + section + "] " + key.value_or("-");
    if (kind != kDelete && key) out += value ? " <" + *value + ">" : " --no-value";
    return out;
  }
};

// Applies `step` to the model; false when the verb refuses it (copies that
// differ without --all).
bool ModelApply(const Reader& reader, Model& model, const Step& step) {
  const std::vector<std::size_t> parts = reader.Parts(model, step.section);
  const Value taken_value = step.value ? Value(reader.Taken(*step.value)) : Value();
  if (step.kind == Step::kDelete || step.kind == Step::kDeleteValue) {
    for (std::size_t i = 0; i < model.size(); ++i) {
      ModelSection& s = model[i];
      if (!Same(s.name, step.section)) continue;
      if (step.key) {
        std::erase_if(s.keys, [&](const ModelKey& k) {
          return Same(k.name, *step.key) && (step.kind == Step::kDelete || Holds(reader, k, step.value));
        });
      } else if (i == 0) {
        s.keys.clear();  // the unnamed section loses its lines, but is still first
      } else {
        model.erase(model.begin() + static_cast<long>(i--));
      }
    }
    return true;
  }
  if (parts.empty()) {
    model.push_back({step.section, {}});
    if (step.key) model.back().keys.push_back({*step.key, taken_value});
    return true;
  }
  if (!step.key) return true;
  std::vector<std::pair<std::size_t, std::size_t>> copies;  // part, index
  for (const std::size_t part : parts) {
    for (std::size_t i = 0; i < model[part].keys.size(); ++i) {
      if (Same(model[part].keys[i].name, *step.key)) copies.emplace_back(part, i);
    }
  }
  if (copies.empty()) {
    model[parts.back()].keys.push_back({*step.key, taken_value});
    return true;
  }
  const auto holds = [&](const std::pair<std::size_t, std::size_t>& c) {
    return Holds(reader, model[c.first].keys[c.second], step.value);
  };
  if (step.kind == Step::kAdd) {
    if (std::any_of(copies.begin(), copies.end(), holds)) return true;
    auto& keys = model[copies.back().first].keys;
    keys.insert(keys.begin() + static_cast<long>(copies.back().second) + 1,
                {*step.key, taken_value});
    return true;
  }
  if (copies.size() > 1 && step.kind == Step::kSet) {
    return std::all_of(copies.begin(), copies.end(), holds);
  }
  const auto taken = reader.linux ? copies.back() : copies.front();
  ModelKey& kept = model[taken.first].keys[taken.second];
  if (!Holds(reader, kept, step.value)) kept.value = taken_value;
  for (auto c = copies.rbegin(); c != copies.rend(); ++c) {
    if (*c != taken) model[c->first].keys.erase(model[c->first].keys.begin() + static_cast<long>(c->second));
  }
  return true;
}

enum class Outcome { kDone, kCopiesDiffer, kWouldJoin };

// Applies `step` to the lines, and says whether it was refused and why.
Outcome Apply(KeyFile& file, const Step& step) {
  const KeyValue value = step.value ? KeyValue(*step.value) : KeyValue();
  try {
    switch (step.kind) {
      case Step::kSet:
      case Step::kSetAll:
        SetKey(file, "a.ini", step.section, step.key, value, step.kind == Step::kSetAll);
        break;
      case Step::kAdd:
        AddKey(file, "a.ini", step.section, *step.key, value);
        break;
      case Step::kDelete:
        DeleteKeys(file, "a.ini", step.section, step.key);
        break;
      case Step::kDeleteValue:
        DeleteKeys(file, "a.ini", step.section, step.key, std::optional<KeyValue>(value));
        break;
    }
  } catch (const UnmetRequirement& refused) {
    return refused.Cause.find("copies") != std::string::npos ? Outcome::kCopiesDiffer
                                                             : Outcome::kWouldJoin;
  }
  return Outcome::kDone;
}

// --- random texts and steps -------------------------------------------------

const std::vector<std::string> kSections = {"", "alpha", "Beta", "gamma delta", "*.[ch]"};
const std::vector<std::string> kKeys = {"a", "B", "key one", "x.y"};

struct Random {
  std::mt19937 engine;
  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(engine); }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(Below(static_cast<int>(items.size())))];
  }
  std::string Blanks() { return Pick(std::vector<std::string>{"", "", " ", "  ", "\t"}); }
  std::string Cased(std::string name) {
    for (char& c : name) {
      if (Below(3) == 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return name;
  }
  std::string Value() {
    return Pick(std::vector<std::string>{"", "1", "1", "two words", "a=b", " padded ", "%x%",
                                         "[v]", "; not a comment", "\"quoted\""});
  }
  std::string Line() {
    switch (Below(11)) {
      case 0:
        return Blanks() + "[" + Blanks() + Cased(Pick(kSections)) + Blanks() + "]" +
               Pick(std::vector<std::string>{"", " ; note"});
      case 1:
      case 2:
      case 3:
        return Blanks() + Cased(Pick(kKeys)) + Blanks() + "=" + Blanks() + Value() +
               Pick(std::vector<std::string>{"", "", " ; why", "\t# why"});
      case 4:
        return Blanks() + Pick(std::vector<std::string>{";", "#", "; "}) + Pick(kKeys) + " = 1";
      case 5:
        return Blanks();
      case 6:
        return "    " + Pick(std::vector<std::string>{"more", "# inside", "k = v", "; note",
                                                      "more ; and why"});
      case 7:
        return Blanks() + Cased(Pick(kKeys));  // a bare key
      case 8:
        return Blanks() + "other line # and a comment";
      case 9:
        return "; about what follows";
      default:
        return "[open";
    }
  }
  Step NextStep() {
    Step step{static_cast<Step::Kind>(Below(5)), Cased(Pick(kSections)), std::nullopt,
              std::nullopt};
    if (step.kind == Step::kAdd || step.kind == Step::kDeleteValue || Below(5) != 0) {
      step.key = Cased(Pick(kKeys));
    }
    if (Below(6) != 0) step.value = Value();
    return step;
  }
};

std::vector<std::string> Texts(const KeyFile& file) {
  std::vector<std::string> out;
  for (const KeyFileLine& line : file.Lines) out.emplace_back(line.Text());
  return out;
}

std::string Bytes(const KeyFile& file) { return BytesOf(file.Lines); }

TEST(KeysDifferentialTest, RandomEditsHoldWhatTheModelSaysInEitherReading) {
  Random random{std::mt19937(20261224)};
  int refused = 0;
  int would_join = 0;
  int in_place = 0;
  for (int round = 0; round < 4000; ++round) {
    const Reader reader{round % 2 == 0};
    std::vector<std::string> original;
    for (int n = random.Below(14); n > 0; --n) original.push_back(random.Line());
    std::string text;
    for (const std::string& line : original) text += line + "\n";
    TextStore store;
    KeyFile file{{}, &store, RulesOf(reader.linux ? Reading::kLinux : Reading::kProfile)};
    for (const std::string& line : original) {
      const std::string_view kept = store.Store(line + "\n");
      file.Lines.push_back({kept.substr(0, line.size()), kept});
    }
    std::string steps;
    for (int n = 0; n < 6; ++n) {
      const Step step = random.NextStep();
      steps += step.Shown();
      const std::string what = std::string(file.Rules.Word) + " round " + std::to_string(round) +
                               ", file:\n" + text + "steps:" + steps;
      Model model = reader.Read(Texts(file));
      const std::vector<KeyFileLine> before = file.Lines;
      const Outcome outcome = Apply(file, step);
      const bool model_does = ModelApply(reader, model, step);
      ASSERT_EQ(model_does, outcome != Outcome::kCopiesDiffer) << what;
      if (outcome == Outcome::kCopiesDiffer) {
        ++refused;
        ASSERT_EQ(Bytes(file), BytesOf(before)) << what << " (refused)";
        continue;
      }
      if (outcome == Outcome::kWouldJoin) {
        // The run writes nothing after a refusal: the lines go back.
        ++would_join;
        ASSERT_EQ(reader.linux, true) << what << " (only a value can be joined)";
        file.Lines = before;
        continue;
      }
      if (file.Lines.size() == before.size() && Bytes(file) != BytesOf(before)) ++in_place;
      ASSERT_EQ(reader.Seen(reader.Read(Texts(file))), reader.Seen(model)) << what;
      const std::string after = Bytes(file);
      ASSERT_EQ(Apply(file, step), Outcome::kDone) << what << " (the second identical step)";
      ASSERT_EQ(Bytes(file), after) << what << " (the second identical step)";
    }
  }
  // The runs reach the refusals and the edits in place, not only additions.
  EXPECT_GT(refused, 50);
  EXPECT_GT(in_place, 100);
  // Joining an indented line to a value is the rare file's trouble.
  EXPECT_LT(would_join, refused) << would_join;
}

}  // namespace
}  // namespace zoruzi
