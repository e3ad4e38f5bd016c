// The second compiled variant of the portable block functions: BMI1 and BMI2
// bring ANDN and RORX, which write a new register and so save the copies that
// MD5's G and I and the sigma functions of SHA-512 and SM3 otherwise need.
#pragma once

#include "platform/cpu.h"

#define HB_DIGEST_BMI2 __attribute__((target("bmi,bmi2")))

inline bool digest_has_bmi2() { return cpu_facts().bmi1 && cpu_facts().bmi2; }
