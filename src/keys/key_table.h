// The verbs' lines taken from, and put back into, the line table of a run,
// so that a verb reads and writes through the same reader and writer as a
// pattern run.
#ifndef ZORUZI_KEYS_KEY_TABLE_H_
#define ZORUZI_KEYS_KEY_TABLE_H_

#include "keys/key_model.h"
#include "state/run_state.h"

namespace zoruzi {

// The lines of the INI file as loaded into the tables of `s`, each with the
// bytes it was read as; new texts go to s.IniTexts.
KeyFile KeyFileOf(RunState& s);

// The same lines, the table of `s` emptied as they are taken (it keeps
// slot 0 and the sentinel): a verb's lines and the table it read never
// weigh their whole at once.
KeyFile TakeKeyFile(RunState& s);

// Puts `file`'s lines into the tables of `s`, in place of the loaded ones,
// and has the writer write each line read as the bytes it was read as, and
// each line a verb made as its text and the line end of added lines. The
// lines are used up: `file` holds none after.
void PutKeyFile(RunState& s, KeyFile&& file);

}  // namespace zoruzi

#endif  // ZORUZI_KEYS_KEY_TABLE_H_
