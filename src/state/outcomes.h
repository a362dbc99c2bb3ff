// What each step of a run did, as the run records it: the answer to every
// environment reference and the outcome of every directive. The reports read
// this one record, so the lines of --verbose and the object of --json cannot
// tell different stories. Also the failure of a step that the run was told
// to require (--strict).
#ifndef ZORUZI_STATE_OUTCOMES_H_
#define ZORUZI_STATE_OUTCOMES_H_

#include <string>

namespace zoruzi {

// How a %NAME% reference was answered.
enum class ReferenceMatch {
  kNone,    // no environment string answered: the line keeps the reference
  kExact,   // the variable named NAME
  kPrefix,  // no variable is named NAME: the first string beginning with it
};

struct ReferenceOutcome {
  int Line = 0;          // the pattern line holding the reference, from 1
  std::string Name;      // the text between the two "%", as written
  ReferenceMatch Match = ReferenceMatch::kNone;
  std::string Variable;  // the answering string's name (before its first "="); empty for none
};

// One step of a run: a directive of the pattern (or, for a run driven by
// options instead of a pattern, the operation asked for).
struct StepOutcome {
  std::string Step;     // what ran: the directive text ("[AddLine]"), or the operation's name
  int Line = 0;         // the pattern line of the directive, from 1; 0 when not from a pattern
  std::string Section;  // the section line the step names, as the pattern gives it
  // The line of the INI text where the section was found, counting the text
  // as the earlier steps left it (lines they deleted not counted, lines they
  // added counted); 0 when it was not found.
  int FoundAt = 0;
  // The pattern line whose text was found there: Line + 1, the section line,
  // or for a [DeleteSection] a later line of its block; 0 when not found.
  int FoundBy = 0;
  int Added = 0;    // lines the step added to the INI text
  int Deleted = 0;  // lines the step deleted from it
};

// A step that the run was told to require (--strict) did not hold: a
// section not found, a misspelt directive, a reference nothing answered.
// Thrown where it is found and caught by the driver, which ends the run with
// exit status 4, before anything is written, and one line on standard error:
//   zoruzi: FILE: line LINE: CAUSE
struct UnmetRequirement {
  std::string FileName;  // the file concerned, by its name as typed
  int Line = 0;          // the line of FileName, from 1; 0 for none
  std::string Cause;     // what did not hold, in plain words
};

}  // namespace zoruzi

#endif  // ZORUZI_STATE_OUTCOMES_H_
