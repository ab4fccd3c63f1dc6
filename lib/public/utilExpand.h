/*
 * utilExpand.h -- expansion of "~" and environment variables in path strings.
 */
#ifndef PEVO_UTILEXPAND_H
#define PEVO_UTILEXPAND_H

/*
 * A new string with a leading "~" or "~user" replaced by the home directory and
 * every "$NAME" by the variable's value (an unset PID by the process id, an
 * unset USER by the real user's name, any other unset variable by nothing).
 * Null when the string has more than 100 pieces or memory runs out.
 */
char *Util_ExpandString(const char *fileName);

#endif
