// Tables of the vocabulary: for each code family, the catalog index of each code's word (-1:
// the code has no word), its "unknown" text, and the words its parser tries in order.
#ifndef VOBSTORLIB_UTL_VOCAB_H
#define VOBSTORLIB_UTL_VOCAB_H

#include <cstdint>

#include "kssvclib/imsg.h"

// The largest catalog index in the tables below, 1131 in k_op_long, is one below this value.
#define UTL_MSG_COUNT 1132

// The message table these indexes refer to. utl_v.cpp reaches it through its catalog() wrapper for
// all but one of the messages it prints.
extern "C" const imsg_msg_table_t *_utl_vob_msg_table_adr(void);

namespace utl_vocab {

// One candidate of a parser: the catalog index of the word and the code it gives.
struct Candidate {
    // int16_t holds every index and code in these tables; the largest of either is 1131.
    int16_t index;
    int16_t code;
};

// The position is the code: 45 entries for codes 0 to 44. Codes may share a word: codes 19, 21 and
// 23 all give index 19, and codes 9, 22 and 26 give 9.
inline constexpr int16_t k_mtype[45] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
    20, 19, 9, 19, 21, 22, 9, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 24, 34,
    35, 29, 36, 37, 38,
};
// Index 39 is one past the largest index in k_mtype (38); k_policy_acl_unknown uses the same
// index.
inline constexpr int16_t k_mtype_unknown = 39;

// 46 entries for codes 0 to 45. Codes 1, 15 and 16 have no word; the same three codes are absent
// from k_parse_objsel and map to -1 in k_objsel_mtype.
inline constexpr int16_t k_objsel[46] = {
    40, -1, 41, 42, 43, 44, 12, 45, 46, 47, 48, 49, 50, 51, 21, -1, -1, 52, 24, 53,
    26, 27, 28, 54, 30, 55, 56, 57, 58, 59, 60, 61, 11, 62, 32, 33, 34, 63, 31, 29,
    64, 65, 66, 67, 37, 38,
};
inline constexpr int16_t k_objsel_unknown = 68;

// Code 4 has no word. Index 709, at code 8, is also used by k_procdef_op and k_op.
inline constexpr int16_t k_evkind[10] = {
    69, 70, 71, 72, -1, 73, 74, 75, 709, 710,
};
inline constexpr int16_t k_evkind_unknown = 711;

// Codes 1 and 3 give 80 and 82, which k_stg_item also uses.
inline constexpr int16_t k_poolkind[4] = {
    712, 80, 713, 82,
};
inline constexpr int16_t k_poolkind_unknown = 83;

// The same four codes as k_poolkind, with a second set of words.
inline constexpr int16_t k_poolkind_name[4] = {
    84, 85, 86, 87,
};
inline constexpr int16_t k_poolkind_name_unknown = 88;

// Four codes, each with a word.
inline constexpr int16_t k_occurs[4] = {
    89, 90, 91, 92,
};
inline constexpr int16_t k_occurs_unknown = 93;

inline constexpr int16_t k_globalness[4] = {
    94, 95, 96, 97,
};
inline constexpr int16_t k_globalness_unknown = 98;

inline constexpr int16_t k_mergetype[4] = {
    752, 753, 754, 975,
};
inline constexpr int16_t k_mergetype_unknown = 102;

inline constexpr int16_t k_trkind[3] = {
    103, 104, 105,
};
inline constexpr int16_t k_trkind_unknown = 106;

inline constexpr int16_t k_traction[7] = {
    107, 108, 109, 110, 111, 112, 113,
};
inline constexpr int16_t k_traction_unknown = 114;

inline constexpr int16_t k_master[3] = {
    115, 116, 117,
};
inline constexpr int16_t k_master_unknown = 118;

// Code 0 has no word.
inline constexpr int16_t k_preserve[4] = {
    -1, 119, 120, 121,
};
inline constexpr int16_t k_preserve_unknown = 122;

inline constexpr int16_t k_namegen[4] = {
    123, 124, 125, 126,
};
inline constexpr int16_t k_namegen_unknown = 127;

// 65 entries for codes 0 to 64, but only codes 0, 1, 2, 4, 16, 32 and 64 have words.
// k_parse_mtype_class gives back exactly the last six, so index 128 of code 0 is written but not
// parsed.
inline constexpr int16_t k_mtype_class[65] = {
    128, 129, 130, -1, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 131, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 714, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, 715,
};
inline constexpr int16_t k_mtype_class_unknown = 716;

// Code 0 has no word.
inline constexpr int16_t k_acl_enforced[4] = {
    -1, 717, 718, 719,
};
inline constexpr int16_t k_acl_enforced_unknown = 138;

// k_parse_procdef_op pairs each of codes 1 to 26 with the same index as this table. Code 0's word,
// 151, has no candidate.
inline constexpr int16_t k_procdef_op[27] = {
    151, 152, 70, 153, 74, 154, 72, 155, 156, 157, 158, 159, 73, 709, 160, 161, 162, 163, 164, 165,
    166, 167, 168, 169, 170, 171, 172,
};
inline constexpr int16_t k_procdef_op_unknown = 173;

// 21 codes, each with a word; the last, 724, stands apart from the run 174 to 193.
inline constexpr int16_t k_proc_status[21] = {
    174, 175, 176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191, 192, 193,
    724,
};
inline constexpr int16_t k_proc_status_unknown = 725;

// Code 26 has no word.
inline constexpr int16_t k_stg_item[28] = {
    726, 727, 728, 199, 200, 201, 82, 202, 80, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213,
    214, 215, 216, 217, 218, 219, -1, 220,
};
inline constexpr int16_t k_stg_item_unknown = 221;

// The same 45-code range as k_mtype. Index 131 serves codes 2, 3, 5, 6 and 8, while its parse
// candidate gives back 5.
inline constexpr int16_t k_policy_acl[45] = {
    -1, 43, 131, 131, -1, 131, 131, -1, 131, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, 37, 38,
};
inline constexpr int16_t k_policy_acl_unknown = 39;

// 100 codes, each with a word.
inline constexpr int16_t k_property[100] = {
    315, 227, 24, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 31, 238, 239, 240, 241, 242, 243,
    244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255, 256, 257, 32, 258, 259, 260, 261, 44,
    262, 263, 264, 265, 266, 267, 268, 269, 270, 271, 272, 273, 274, 275, 276, 277, 278, 279, 280, 281,
    282, 283, 284, 285, 286, 287, 288, 37, 12, 289, 290, 1125, 33, 1126, 293, 294, 729, 296, 297, 298,
    299, 38, 300, 26, 34, 301, 302, 303, 304, 130, 305, 306, 783, 784, 309, 310, 311, 312, 313, 314,
};
inline constexpr int16_t k_property_unknown = 316;

// 135 codes, with no word for codes 54 and 65. k_parse_op covers codes 1 to 131 except 54, 65, 121
// and 122, so codes 0, 121, 122 and 132 to 134 are written but not parsed.
inline constexpr int16_t k_op[135] = {
    317, 785, 320, 322, 324, 326, 328, 330, 73, 709, 72, 332, 334, 154, 336, 338, 340, 342, 344, 155,
    161, 346, 163, 160, 162, 350, 164, 166, 353, 169, 165, 356, 358, 360, 362, 364, 366, 167, 369, 371,
    373, 168, 376, 378, 380, 382, 384, 386, 388, 390, 392, 394, 396, 398, -1, 400, 402, 404, 406, 408,
    410, 412, 414, 416, 418, -1, 420, 421, 156, 424, 426, 427, 428, 157, 431, 433, 435, 437, 172, 440,
    442, 444, 446, 448, 450, 452, 454, 456, 458, 460, 462, 464, 466, 468, 470, 472, 474, 476, 478, 480,
    482, 484, 486, 488, 490, 492, 494, 496, 498, 500, 502, 298, 504, 1129, 508, 510, 512, 514, 516, 518,
    520, 521, 523, 1130, 527, 529, 531, 533, 535, 537, 539, 541, 543, 545, 547,
};
// The same index as k_op_long_unknown.
inline constexpr int16_t k_op_unknown = 549;

// Parallel to k_op, with the same 135 positions and the same gaps at 54 and 65. Positions such as
// 0 and 8 share k_op's word; others differ, such as position 1 (319 here, 785 in k_op).
inline constexpr int16_t k_op_long[135] = {
    317, 319, 321, 323, 325, 327, 329, 331, 73, 709, 72, 333, 335, 154, 337, 339, 1127, 343, 345, 109,
    110, 111, 347, 348, 349, 351, 352, 166, 354, 355, 165, 357, 359, 361, 363, 365, 367, 368, 370, 372,
    374, 375, 377, 379, 381, 383, 385, 387, 389, 391, 393, 395, 397, 399, -1, 401, 403, 405, 407, 409,
    411, 413, 415, 417, 419, -1, 420, 422, 423, 425, 426, 427, 429, 430, 432, 434, 436, 438, 439, 441,
    443, 445, 447, 449, 451, 453, 455, 457, 459, 461, 463, 465, 467, 469, 471, 473, 475, 477, 479, 481,
    483, 1128, 487, 489, 491, 493, 495, 497, 499, 501, 503, 298, 505, 507, 509, 511, 513, 515, 517, 519,
    520, 522, 524, 526, 528, 530, 532, 534, 536, 538, 540, 542, 1131, 546, 548,
};
inline constexpr int16_t k_op_long_unknown = 549;

// Eleven words. k_parse_sched gives back ten times the position, so index 720 at position 4 parses
// to 40. Position 0's word, 139, is parsed only by k_parse_pvar_none, to 1.
inline constexpr int16_t k_sched[11] = {139, 140, 141, 142, 720, 721, 722, 723, 147, 148, 149};
inline constexpr int16_t k_sched_unknown = 150;

// The first 21 candidates pair each index with the same code, 0 to 20. Later ones follow k_mtype,
// such as {19, 21} from k_mtype[21] = 19. Code 28 also has the words 33, 34 and 31 besides its own
// index 24.
inline constexpr Candidate k_parse_mtype[] = {
    {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7},
    {8, 8}, {9, 9}, {10, 10}, {11, 11}, {12, 12}, {13, 13}, {14, 14}, {15, 15},
    {16, 16}, {17, 17}, {18, 18}, {19, 19}, {20, 20}, {19, 21}, {9, 22}, {19, 23},
    {21, 24}, {22, 25}, {9, 26}, {23, 27}, {24, 28}, {25, 29}, {26, 30}, {27, 31},
    {28, 32}, {29, 33}, {30, 34}, {33, 28}, {34, 28}, {31, 28}, {32, 36}, {33, 37},
    {24, 38}, {34, 39}, {35, 40}, {29, 41}, {36, 42}, {37, 43}, {38, 44},
};

// Each candidate repeats k_objsel, pairing the index at a position with that position, such as
// {41, 2} from k_objsel[2] = 41. Codes without a word are left out.
inline constexpr Candidate k_parse_objsel[] = {
    {40, 0}, {41, 2}, {42, 3}, {43, 4}, {44, 5}, {12, 6}, {45, 7}, {46, 8},
    {47, 9}, {48, 10}, {49, 11}, {50, 12}, {51, 13}, {21, 14}, {52, 17}, {24, 18},
    {53, 19}, {26, 20}, {27, 21}, {28, 22}, {54, 23}, {30, 24}, {55, 25}, {56, 26},
    {57, 27}, {58, 28}, {59, 29}, {60, 30}, {61, 31}, {11, 32}, {62, 33}, {32, 34},
    {33, 35}, {34, 36}, {63, 37}, {31, 38}, {29, 39}, {64, 40}, {65, 41}, {66, 42},
    {67, 43}, {37, 44}, {38, 45},
};

// Each word gives a single bit value from 1 to 64, matching its position in k_mtype_class.
inline constexpr Candidate k_parse_mtype_class[] = {
    {129, 1}, {130, 2}, {8, 4}, {131, 16}, {714, 32}, {715, 64},
};

// Codes run in multiples of ten from 10 to 100, in the order of k_sched positions 1 to 10.
inline constexpr Candidate k_parse_sched[] = {
    {140, 10}, {141, 20}, {142, 30}, {720, 40}, {721, 50}, {722, 60}, {723, 70}, {147, 80},
    {148, 90}, {149, 100},
};

inline constexpr Candidate k_parse_procdef_op[] = {
    {152, 1}, {70, 2}, {153, 3}, {74, 4}, {154, 5}, {72, 6}, {155, 7}, {156, 8},
    {157, 9}, {158, 10}, {159, 11}, {73, 12}, {709, 13}, {160, 14}, {161, 15}, {162, 16},
    {163, 17}, {164, 18}, {165, 19}, {166, 20}, {167, 21}, {168, 22}, {169, 23}, {170, 24},
    {171, 25}, {172, 26},
};

// Three words for codes 1 to 3.
inline constexpr Candidate k_parse_procdef_action[] = {
    {222, 1}, {223, 2}, {224, 3},
};

// Code 2 is listed before code 1.
inline constexpr Candidate k_parse_procdef_exec[] = {
    {225, 2}, {226, 1},
};

// Four candidates drawn from k_policy_acl's words: 43 gives 1, 131 gives 5, and 37 and 38 give 43
// and 44.
inline constexpr Candidate k_parse_policy_acl[] = {
    {43, 1}, {131, 5}, {37, 43}, {38, 44},
};

// A single word, index 139, the same as k_sched[0], giving 1.
inline constexpr Candidate k_parse_pvar_none[] = {
    {139, 1},
};

// Mostly the index at k_op's position, such as {785, 1} from k_op[1]. The last candidate, {550,
// 63}, adds a second word for code 63 besides 416.
inline constexpr Candidate k_parse_op[] = {
    {785, 1}, {320, 2}, {322, 3}, {324, 4}, {326, 5}, {328, 6}, {330, 7}, {73, 8},
    {709, 9}, {72, 10}, {332, 11}, {334, 12}, {154, 13}, {336, 14}, {338, 15}, {340, 16},
    {342, 17}, {344, 18}, {155, 19}, {161, 20}, {346, 21}, {163, 22}, {160, 23}, {162, 24},
    {350, 25}, {164, 26}, {166, 27}, {353, 28}, {169, 29}, {165, 30}, {356, 31}, {358, 32},
    {360, 33}, {362, 34}, {364, 35}, {366, 36}, {167, 37}, {369, 38}, {371, 39}, {373, 40},
    {168, 41}, {376, 42}, {378, 43}, {380, 44}, {382, 45}, {384, 46}, {386, 47}, {388, 48},
    {390, 49}, {392, 50}, {394, 51}, {396, 52}, {398, 53}, {400, 55}, {402, 56}, {404, 57},
    {406, 58}, {408, 59}, {410, 60}, {412, 61}, {414, 62}, {416, 63}, {418, 64}, {420, 66},
    {421, 67}, {156, 68}, {424, 69}, {426, 70}, {427, 71}, {428, 72}, {157, 73}, {431, 74},
    {433, 75}, {435, 76}, {437, 77}, {172, 78}, {440, 79}, {442, 80}, {444, 81}, {446, 82},
    {448, 83}, {450, 84}, {452, 85}, {454, 86}, {456, 87}, {458, 88}, {460, 89}, {462, 90},
    {464, 91}, {466, 92}, {468, 93}, {470, 94}, {472, 95}, {474, 96}, {476, 97}, {478, 98},
    {480, 99}, {482, 100}, {484, 101}, {486, 102}, {488, 103}, {490, 104}, {492, 105}, {494, 106},
    {496, 107}, {498, 108}, {500, 109}, {502, 110}, {298, 111}, {504, 112}, {1129, 113}, {508, 114},
    {510, 115}, {512, 116}, {514, 117}, {516, 118}, {518, 119}, {520, 120}, {1130, 123}, {527, 124},
    {529, 125}, {531, 126}, {533, 127}, {535, 128}, {537, 129}, {539, 130}, {541, 131}, {550, 63},
};

// Replication-log operations: base word and version template (-1: none).
inline constexpr Candidate k_oplog[219] = {
    {618, -1}, {382, 551}, {384, 551}, {558, 551}, {388, 551}, {559, 551}, {560, -1}, {561, 551},
    {562, 551}, {563, 551}, {564, -1}, {565, 551}, {566, 551}, {567, 551}, {568, -1}, {569, 551},
    {570, 551}, {571, 551}, {572, -1}, {573, 551}, {574, 551}, {575, 551}, {576, -1}, {577, 551},
    {578, 551}, {579, 551}, {580, -1}, {581, 551}, {786, -1}, {330, 551}, {360, 552}, {332, 551},
    {336, -1}, {334, 552}, {338, -1}, {340, -1}, {72, 551}, {166, -1}, {154, 556}, {583, 556},
    {167, -1}, {168, -1}, {358, -1}, {342, -1}, {155, -1}, {160, -1}, {161, -1}, {162, -1},
    {346, 551}, {350, -1}, {584, -1}, {585, -1}, {73, -1}, {709, -1}, {165, 552}, {390, 551},
    {398, -1}, {586, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {579, 552},
    {346, 553}, {-1, -1}, {-1, -1}, {-1, -1}, {156, 554}, {-1, -1}, {-1, -1}, {420, -1},
    {574, -1}, {384, -1}, {400, -1}, {390, 552}, {332, 552}, {382, 552}, {558, 552}, {587, -1},
    {380, -1}, {559, 552}, {563, 552}, {567, 552}, {571, 552}, {575, 552}, {-1, -1}, {562, -1},
    {566, -1}, {570, -1}, {578, -1}, {-1, -1}, {787, 552}, {589, -1}, {412, 552}, {590, -1},
    {406, 552}, {-1, -1}, {550, 554}, {-1, -1}, {418, 552}, {421, -1}, {410, 552}, {408, 552},
    {591, 552}, {592, -1}, {593, -1}, {-1, -1}, {594, -1}, {424, -1}, {414, 552}, {428, -1},
    {346, 552}, {72, 552}, {157, -1}, {431, -1}, {433, 552}, {435, -1}, {595, -1}, {596, -1},
    {437, -1}, {172, 554}, {-1, -1}, {-1, -1}, {-1, -1}, {446, -1}, {448, -1}, {450, -1},
    {452, -1}, {597, -1}, {598, -1}, {454, -1}, {456, -1}, {599, -1}, {72, 556}, {600, -1},
    {601, -1}, {602, -1}, {558, -1}, {334, 556}, {382, -1}, {559, -1}, {563, -1}, {567, -1},
    {571, -1}, {575, -1}, {579, -1}, {360, -1}, {332, 554}, {165, -1}, {787, -1}, {406, 554},
    {418, -1}, {410, -1}, {408, -1}, {591, -1}, {412, -1}, {414, 554}, {-1, -1}, {346, -1},
    {567, -1}, {570, -1}, {603, -1}, {604, -1}, {598, 555}, {605, -1}, {606, -1}, {414, 555},
    {558, -1}, {382, -1}, {334, 557}, {72, -1}, {154, -1}, {583, -1}, {414, -1}, {72, -1},
    {166, -1}, {607, -1}, {486, -1}, {490, -1}, {516, -1}, {518, -1}, {500, -1}, {496, -1},
    {498, -1}, {488, -1}, {406, -1}, {433, -1}, {550, -1}, {472, -1}, {608, -1}, {512, -1},
    {514, -1}, {609, -1}, {610, -1}, {611, -1}, {598, -1}, {612, -1}, {613, -1}, {614, -1},
    {615, -1}, {521, -1}, {523, -1}, {520, -1}, {474, -1}, {478, -1}, {1130, -1}, {539, -1},
    {-1, -1}, {527, -1}, {529, -1}, {541, -1}, {-1, -1}, {533, -1}, {332, -1}, {616, -1},
    {617, -1}, {390, -1}, {334, -1},
};
// The unknown text for replication-log operations. Several of k_oplog's 219 positions are {-1,
// -1}, with neither a word nor a template.
inline constexpr int16_t k_oplog_unknown = 619;

// Maps each of the 45 k_mtype codes to a k_objsel code, with several mapping to 0. Where both
// directions exist they agree: mtype 10 gives objsel 5, and k_objsel_mtype[5] gives 10.
inline constexpr int16_t k_mtype_objsel[45] = {
    0, 4, 26, 28, 0, 27, 30, 33, 29, 31, 5, 32, 6, 9, 8, 7, 10, 13, 12, 0,
    11, 0, 0, 0, 14, 0, 0, 17, 18, 19, 20, 21, 22, 23, 24, 38, 34, 35, 18, 36,
    37, 39, 18, 44, 45,
};
// The reverse direction, with 46 entries. The -1 entries at 1, 15 and 16 are the objsel codes that
// have no word in k_objsel.
inline constexpr int16_t k_objsel_mtype[46] = {
    0, -1, 0, 0, 1, 10, 12, 15, 14, 13, 16, 20, 18, 17, 24, -1, -1, 27, 28, 29,
    30, 31, 32, 33, 34, 0, 2, 5, 3, 8, 6, 9, 11, 7, 28, 28, 28, 28, 28, 33,
    0, 1, 1, 0, 43, 44,
};
// Eleven consecutive indexes, 620 to 630.
inline constexpr int16_t k_item[11] = {620, 621, 622, 623, 624, 625, 626, 627, 628, 629, 630};

// Plain catalog indexes passed straight to imsg_print, unlike the per-code tables above.
inline constexpr int k_msg_region_failed = 792;
inline constexpr int k_msg_no_view_uuid = 793;
inline constexpr int k_msg_network_region_failed = 706;
inline constexpr int k_msg_no_tag_in_region = 707;
inline constexpr int k_msg_no_act_selector = 708;
// Messages of the name-template expander: width or precision and conversion, modifiers and
// conversion, conversion (three), conversion and the expanded text.
inline constexpr int k_msg_template_width = 730;
inline constexpr int k_msg_template_modifier = 731;
inline constexpr int k_msg_template_unknown = 732;
inline constexpr int k_msg_template_no_user = 733;
inline constexpr int k_msg_template_no_group = 734;
inline constexpr int k_msg_template_too_large = 735;
// Messages of the client utilities.
inline constexpr int k_msg_rgy_unreachable = 291;
// Printed by utl_get_pvobs_from_view with the replica's UUID text and the error text.
inline constexpr int k_msg_replica_unreachable = 292;
inline constexpr int k_msg_no_view_for_path = 341;
inline constexpr int k_msg_act_unavailable = 485;
inline constexpr int k_msg_name_unavailable = 506;
inline constexpr int k_msg_vob_locked_waiting = 525;
inline constexpr int k_msg_cset_ver_unavailable = 544;
inline constexpr int k_msg_lock_wait_expired = 782;
// Refusals of the public removal of a version map's label type.
inline constexpr int k_msg_vermap_for_baseline = 1122;
inline constexpr int k_msg_vermap_in_use = 1123;
// Messages of the view side of the process layer.
inline constexpr int k_msg_no_login_name = 582;    // user id
inline constexpr int k_msg_no_work_objs = 588;
inline constexpr int k_msg_snapshot_not_updated = 651;
// Printed by the stream scan and by utl_get_sv_work_objs_from_view. The next is printed by every
// failing set-work call, with the view server's host.
inline constexpr int k_msg_no_view_stream = 683;
inline constexpr int k_msg_setwork_failed = 778;   // view server host
// Words of record layouts that replay refuses below their feature level.
inline constexpr int k_layout_v4_domain_create = 788;
inline constexpr int k_layout_v5_delete_pvar = 789;
inline constexpr int k_layout_v4_role_create = 790;
inline constexpr int k_layout_v4_mkuser = 791;
inline constexpr int k_layout_v4_mkbranch = 886;
inline constexpr int k_layout_v4_mkelem = 870;
inline constexpr int k_op_mkelem_binary_delta = 883;
inline constexpr int k_layout_v3_mkelem = 884;
inline constexpr int k_op_mkelem_mastership = 885;
inline constexpr int k_op_elem_set_crde = 887;
inline constexpr int k_layout_v5_mkelem = 1028;
inline constexpr int k_layout_uncheckout_srfm = 1111;
inline constexpr int k_layout_v4_mklbtype = 1114;
inline constexpr int k_layout_v3_mklbtype = 1115;
inline constexpr int k_layout_v3_modlbtype = 1117;
inline constexpr int k_layout_v4_mkattype = 1119;
inline constexpr int k_layout_v3_mkattype = 1120;
inline constexpr int k_layout_v3_modattype = 1109;
inline constexpr int k_layout_v4_mkeltype = 889;
inline constexpr int k_layout_v4_mkeltype_sids = 890;
inline constexpr int k_layout_v3_mkeltype = 888;
inline constexpr int k_layout_v3_modeltype = 895;
inline constexpr int k_layout_v4_modeltype = 894;
inline constexpr int k_layout_v4_mkbrtype = 880;
inline constexpr int k_layout_v3_mkbrtype = 910;
inline constexpr int k_layout_v3_modbrtype = 912;
inline constexpr int k_layout_v4_mkhltype = 898;
inline constexpr int k_layout_v3_mkhltype = 899;
inline constexpr int k_layout_v3_modhltype = 901;
// Words of operations that a VOB below their feature level refuses.
inline constexpr int k_op_checkout_non_mastered = 878;
inline constexpr int k_op_checkout_non_latest = 879;
inline constexpr int k_op_create_global_lbtype = 1116;
inline constexpr int k_op_modify_global_lbtype = 1118;
inline constexpr int k_op_modify_global_attype = 1110;
inline constexpr int k_op_create_global_attype = 1121;
inline constexpr int k_op_create_global_eltype = 892;
inline constexpr int k_op_create_binary_delta_eltype = 891;
inline constexpr int k_op_create_eltype_mergetype = 893;
inline constexpr int k_op_modify_global_eltype = 896;
inline constexpr int k_op_create_global_brtype = 911;
inline constexpr int k_op_modify_global_brtype = 859;
inline constexpr int k_op_create_global_hltype = 900;
inline constexpr int k_op_modify_global_hltype = 902;
// Words of the view associations that a VOB below their feature level refuses.
inline constexpr int k_op_setstream = 1073;
inline constexpr int k_op_setactivity = 1077;
inline constexpr int k_op_unset_activity = 1078;
// Operation words of the deliver and rebase states in process-variable comments.
inline constexpr int k_op_deliver_start = 460;
inline constexpr int k_op_deliver_complete = 462;
inline constexpr int k_op_deliver_cancel = 464;
inline constexpr int k_op_rebase_start = 466;
inline constexpr int k_op_rebase_complete = 468;
inline constexpr int k_op_rebase_cancel = 470;
inline constexpr int k_op_deliver_posted = 1036;

}  // namespace utl_vocab

#endif
