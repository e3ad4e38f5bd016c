#include "channels/card_json.h"

#include <cjson/cJSON.h>

#include <cstring>
#include <memory>

namespace {

struct JsonDelete {
  void operator()(cJSON *tree) const { cJSON_Delete(tree); }
};
using JsonTree = std::unique_ptr<cJSON, JsonDelete>;

bool card_json_fail(char *out, std::size_t room) {
  if (room > 0) out[0] = 0;
  return false;
}

// The envelope every text starts from.
JsonTree card_json_envelope(int ret, const char *msg) {
  JsonTree tree(cJSON_CreateObject());
  if (!tree) return tree;
  if (cJSON_AddNumberToObject(tree.get(), "Ret", ret) == nullptr ||
      cJSON_AddStringToObject(tree.get(), "Msg", msg) == nullptr)
    tree.reset();
  return tree;
}

bool card_json_print(const JsonTree &tree, char *out, std::size_t room) {
  if (!tree) return card_json_fail(out, room);
  // Printed on the heap first: the text reaches the caller only when all of
  // it fits the room.
  char *text = cJSON_Print(tree.get());
  if (text == nullptr) return card_json_fail(out, room);
  const std::size_t size = std::strlen(text) + 1;
  const bool fits = size <= room;
  if (fits) std::memcpy(out, text, size);
  cJSON_free(text);
  return fits ? true : card_json_fail(out, room);
}

}  // namespace

bool card_write_result_envelope(int ret, const char *msg, char *out, std::size_t room) {
  return card_json_print(card_json_envelope(ret, msg), out, room);
}

bool card_write_reader_list(ReaderNames readers, char *out, std::size_t room) {
  JsonTree tree = card_json_envelope(0, "OK");
  if (!tree) return card_json_fail(out, room);
  cJSON *items = cJSON_AddArrayToObject(tree.get(), "items");
  if (items == nullptr) return card_json_fail(out, room);
  std::size_t at = 0;
  while (at < readers.names_room) {
    const char *name = readers.names + at;
    const void *end = std::memchr(name, 0, readers.names_room - at);
    if (end == nullptr) break;  // an unterminated name is not taken
    const auto len = static_cast<std::size_t>(static_cast<const char *>(end) - name);
    if (len == 0) break;  // the empty name that ends the list
    cJSON *item = cJSON_CreateString(name);
    if (item == nullptr || !cJSON_AddItemToArray(items, item)) {
      cJSON_Delete(item);
      return card_json_fail(out, room);
    }
    at += len + 1;
  }
  return card_json_print(tree, out, room);
}

bool card_write_atr_result(const char *atr_hex, char *out, std::size_t room) {
  JsonTree tree = card_json_envelope(0, "OK");
  if (!tree || cJSON_AddStringToObject(tree.get(), "ATR", atr_hex) == nullptr)
    return card_json_fail(out, room);
  return card_json_print(tree, out, room);
}
