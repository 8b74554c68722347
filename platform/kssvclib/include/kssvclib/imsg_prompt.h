/* Yes/no questions of the message layer, and the default output of a message kind for
 * procedures that pass lines on. */
#ifndef KSSVCLIB_IMSG_PROMPT_H
#define KSSVCLIB_IMSG_PROMPT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Answers of imsg_prompt_yes_no. */
#define IMSG_ANSWER_YES 4
#define IMSG_ANSWER_NO 8

/* Asks question (flags 0, choices 12: yes or no) and returns IMSG_ANSWER_YES or
 * IMSG_ANSWER_NO; default_answer is given for an empty line or end of input. Standard input
 * that is not a terminal answers no. */
int imsg_prompt_yes_no(int flags, const char *question, int choices, int default_answer);
/* Test hook: a procedure that answers every later question (its answer when it is 4 or 8,
 * the default otherwise); null restores the terminal. */
typedef int (*imsg_prompt_hook_t)(void *ctx, const char *question);
void imsg_set_prompt_hook(imsg_prompt_hook_t hook, void *ctx);

/* Writes a finished line (prefix included) where the kind goes without a redirect procedure:
 * for procedures that pass lines on after a table that had none for the kind. */
void imsg_default_output(int kind, const char *text);

#ifdef __cplusplus
}
#endif

#endif
