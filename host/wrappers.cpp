// Generates the ordinary host call wrappers from host/wrapper_table.inc.
#include "host/routine_slot.h"

// A row's parameter types, e.g. (const char*, int), become the named parameters
// `const char* a1, int a2` and the forwarded arguments `, a1, a2`.
#define QV_COUNT(...) QV_COUNT_(__VA_ARGS__ __VA_OPT__(, ) 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define QV_COUNT_(t1, t2, t3, t4, t5, t6, t7, t8, n, ...) n
#define QV_CAT(a, b) QV_CAT_(a, b)
#define QV_CAT_(a, b) a##b

#define QV_NAMED(...) QV_CAT(QV_NAMED_, QV_COUNT(__VA_ARGS__))(__VA_ARGS__)
#define QV_NAMED_0()
#define QV_NAMED_1(t1) t1 a1
#define QV_NAMED_2(t1, t2) t1 a1, t2 a2
#define QV_NAMED_3(t1, t2, t3) t1 a1, t2 a2, t3 a3
#define QV_NAMED_4(t1, t2, t3, t4) t1 a1, t2 a2, t3 a3, t4 a4
#define QV_NAMED_5(t1, t2, t3, t4, t5) t1 a1, t2 a2, t3 a3, t4 a4, t5 a5
#define QV_NAMED_6(t1, t2, t3, t4, t5, t6) t1 a1, t2 a2, t3 a3, t4 a4, t5 a5, t6 a6
#define QV_NAMED_7(t1, t2, t3, t4, t5, t6, t7) t1 a1, t2 a2, t3 a3, t4 a4, t5 a5, t6 a6, t7 a7
#define QV_NAMED_8(t1, t2, t3, t4, t5, t6, t7, t8) t1 a1, t2 a2, t3 a3, t4 a4, t5 a5, t6 a6, t7 a7, t8 a8

#define QV_ARGS(...) QV_CAT(QV_ARGS_, QV_COUNT(__VA_ARGS__))
#define QV_ARGS_0
#define QV_ARGS_1 , a1
#define QV_ARGS_2 , a1, a2
#define QV_ARGS_3 , a1, a2, a3
#define QV_ARGS_4 , a1, a2, a3, a4
#define QV_ARGS_5 , a1, a2, a3, a4, a5
#define QV_ARGS_6 , a1, a2, a3, a4, a5, a6
#define QV_ARGS_7 , a1, a2, a3, a4, a5, a6, a7
#define QV_ARGS_8 , a1, a2, a3, a4, a5, a6, a7, a8

// Each row's slot is the one of its own function (host/routine_slot.h), which the plug-in's own
// calls of the same routine share; the cast picks the row among overloads of its name.
#define QV_WRAPPER(kind, result, name, params, key)                                                     \
  result name(QV_NAMED params) {                                                                        \
    return host_call::call_##kind<result>(                                                              \
        host_call::resolve(host_call::slot<static_cast<result(*) params>(&name)>, key) QV_ARGS params); \
  }
#include "host/wrapper_table.inc"
#undef QV_WRAPPER
