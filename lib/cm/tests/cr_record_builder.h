// Config records put together object by object and stored in a VOB for a derived object.
#ifndef CM_TESTS_CR_RECORD_BUILDER_H
#define CM_TESTS_CR_RECORD_BUILDER_H

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "tbssvclib/tbs_cr.h"
#include "vobstorlib/vob_cr.h"

namespace cm_test {

class RecordBuilder {
public:
    explicit RecordBuilder(const std::string &target, const char *view_hint = "hvhost1:/views/built.vws")
        : target_(target), view_hint_(view_hint) {}

    // A VOB of the record; objects name it by its index (in order of these calls).
    RecordBuilder &vob(const std::string &name, const tbs_oid_t &vob_oid) {
        vobs_.push_back(cr_vob_t{text(name), vob_oid, TBS_OID_NULL});
        return *this;
    }
    // An object of the VOB at vob_index; a version of an element when elem is not null.
    RecordBuilder &add(const std::string &name, const tbs_oid_t &oid, uint32_t flags, uint8_t mtype,
                       const tbs_oid_t &elem = TBS_OID_NULL, uint16_t vob_index = 0) {
        cr_obj_t obj{};
        obj.ver_oid = oid;
        obj.flags = flags;
        obj.ftype = 1;
        obj.mtype = mtype;
        obj.elem_oid = elem;
        obj.vob_index = vob_index;
        obj.name = text(name);
        objs_.push_back(obj);
        return *this;
    }

    cr_t *get() {
        vob_ptrs_.clear();
        for (auto &vob : vobs_) vob_ptrs_.push_back(&vob);
        obj_ptrs_.clear();
        for (auto &obj : objs_) obj_ptrs_.push_back(&obj);
        cr_ = cr_t{};
        cr_.format = TBS_CR_FORMAT;
        cr_.user_name = cr_.group_name = cr_.host_name = cr_.init_dir = text("");
        cr_.view_uuid = view_uuid;
        cr_.view_hint = text(view_hint_);
        cr_.target = text(target_);
        cr_.num_vobs = static_cast<uint32_t>(vob_ptrs_.size());
        cr_.vobs = vob_ptrs_.data();
        cr_.num_objs = static_cast<uint32_t>(obj_ptrs_.size());
        cr_.objs = obj_ptrs_.data();
        return &cr_;
    }

    // Stores the record in the VOB for the derived object do_oid (asserts success).
    void store(vob_vob_h_t vobh, const tbs_oid_t &do_oid) {
        tbs_cr_compressed_t *compressed = nullptr;
        ASSERT_EQ(tbs_cr_to_compressed(get(), STG_AREA_HEAP, &compressed), TBS_ST_OK);
        tbs_dbid_t crh = 0;
        const tbs_status_t created = vob_cr_create(vobh, nullptr, nullptr, nullptr, compressed, &do_oid, 1, nullptr,
                                                   0, 0, 0, nullptr, 0, &crh);
        tbs_cr_free_compressed_stg(STG_AREA_HEAP, compressed);
        ASSERT_EQ(created, TBS_ST_OK);
    }

    tbs_uuid_t view_uuid{};  // the view the record names

private:
    char *text(const std::string &value) { return const_cast<char *>(texts_.emplace_back(value).c_str()); }

    std::string target_;
    std::string view_hint_;
    std::deque<std::string> texts_;
    std::deque<cr_vob_t> vobs_;
    std::deque<cr_obj_t> objs_;
    std::vector<cr_vob_t *> vob_ptrs_;
    std::vector<cr_obj_t *> obj_ptrs_;
    cr_t cr_{};
};

}  // namespace cm_test

#endif
