// The transcript tee of a checker session: while it lives every line printed through the
// message layer is written to the session's transcript stream (when there is one) and then
// handed to the output procedure that was in force before. Tees nest.
#ifndef VOBSTORLIB_SRC_CK_CK_TEE_H
#define VOBSTORLIB_SRC_CK_CK_TEE_H

#include <cstdio>
#include <utility>

#include "kssvclib/imsg.h"
#include "kssvclib/imsg_prompt.h"

namespace ck_tee {

class Tee {
public:
    explicit Tee(FILE *transcript) : transcript_(transcript) {
        imsg_get_redirect_procs(IMSG_KIND_COUNT, saved_, &saved_context_);
        imsg_set_redirect_procs(IMSG_KIND_COUNT, procs(std::make_integer_sequence<int, IMSG_KIND_COUNT>{}), this);
    }
    ~Tee() { imsg_set_redirect_procs(IMSG_KIND_COUNT, saved_, saved_context_); }
    Tee(const Tee &) = delete;
    Tee &operator=(const Tee &) = delete;

private:
    template <int Kind>
    static void forward(void *self, const char *text) {
        auto *tee = static_cast<Tee *>(self);
        if (tee->transcript_ != nullptr) imsg_fputs(tee->transcript_, text);
        if (tee->saved_[Kind] != nullptr) {
            tee->saved_[Kind](tee->saved_context_, text);
        } else {
            imsg_default_output(Kind, text);
        }
    }
    template <int... Kinds>
    static const imsg_out_proc_t *procs(std::integer_sequence<int, Kinds...>) {
        static constexpr imsg_out_proc_t table[] = {&Tee::forward<Kinds>...};
        return table;
    }
    FILE *transcript_;
    imsg_out_proc_t saved_[IMSG_KIND_COUNT] = {};
    void *saved_context_ = nullptr;
};

}  // namespace ck_tee

#endif
