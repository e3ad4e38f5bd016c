/* The calls both example hosts make, whichever way they load the library. */
#ifndef HB_EXAMPLE_TOUR_H
#define HB_EXAMPLE_TOUR_H

/* Any function pointer; each export is cast to its own type before a call. */
typedef void (*hb_any_fn)(void);
/* Finds an export by name: NULL when the library has none of that name. */
typedef hb_any_fn (*hb_lookup_fn)(const char *name);

/* SHA-256, AES-CBC and SM2 through the exports, each result printed and
 * checked against known values. Returns 0 when all of them matched. */
int hb_tour(hb_lookup_fn lookup);

#endif
