/*
 * Turns SM2 and RSA keys, SM2 signatures and SM2 ciphertexts into DER and back. The key readers
 * start with key_file_decode, which reduces PEM or DER input to a label and DER bytes; the label
 * then picks the parser, and a PKCS#8 or SubjectPublicKeyInfo wrapper is peeled off before the
 * inner structure is read. Each DerReader is a cursor: taking an element moves it on and yields a
 * second reader over the content, so elements have to be taken in their encoded order.
 * sm2_read_key and rsa_read_key reset their output first and explain a false result through *why.
 */
#include "key_files.h"

#include <cstring>

#include "der.h"
#include "stream.h"

namespace {

// 1.2.840.10045.2.1 (id-ecPublicKey), 1.2.156.10197.1.301 (the SM2 curve),
// 1.2.840.113549.1.1.1 (rsaEncryption): their DER contents.
const Bytes oid_ec_public_key = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
const Bytes oid_sm2_curve = {0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x82, 0x2D};
const Bytes oid_rsa = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};

// Shared by the private and the public writer, so both name the curve the same way: the general EC
// algorithm with the curve as its parameter, the first of the two forms sm2_algorithm accepts.
Bytes ec_algorithm() {
  return der_sequence(
      {der_tlv(der_oid_tag, oid_ec_public_key), der_tlv(der_oid_tag, oid_sm2_curve)});
}

// Adds the format byte that the raw 64-byte x || y lacks: 1 + 64 = 65 bytes. read_point takes it
// off again.
Bytes point(const std::uint8_t pub[64]) {
  Bytes p(65);
  p[0] = 0x04;  // uncompressed
  std::memcpy(p.data() + 1, pub, 64);
  return p;
}

// The AlgorithmIdentifier of an SM2 key: id-ecPublicKey with the SM2 curve,
// or the SM2 OID itself as the algorithm.
bool sm2_algorithm(DerReader *r) {
  // Moves r past the whole AlgorithmIdentifier whatever it holds, so the caller's next take is the
  // key element.
  DerReader alg = der_take(r, der_sequence_tag);
  const Bytes oid = der_bytes(der_take(&alg, der_oid_tag));
  // With the curve OID as the algorithm there is nothing left to choose, so whatever parameters
  // follow are not looked at.
  if (oid == oid_sm2_curve) return alg.ok;
  if (oid != oid_ec_public_key) return false;
  // The general EC OID says nothing about the curve: its parameter must be the SM2 OID, with
  // nothing behind it.
  return der_bytes(der_take(&alg, der_oid_tag)) == oid_sm2_curve && der_at_end(alg);
}

// Takes BIT STRING content of exactly 66 bytes: the unused-bits count, the format byte and 64
// bytes of x || y. A compressed point fails on its length, and pub is untouched on false.
bool read_point(const Bytes &bits, std::uint8_t pub[64]) {
  // BIT STRING: no unused bits, then an uncompressed point.
  if (bits.size() != 66 || bits[0] != 0 || bits[1] != 0x04) return false;
  std::memcpy(pub, bits.data() + 2, 64);
  return true;
}

// ECPrivateKey: version 1, the key, [0] the curve, [1] the public point.
bool read_ec_private(const Bytes &der, Sm2KeyFile *key, std::string *why) {
  DerReader top = der_reader(der);
  DerReader seq = der_take(&top, der_sequence_tag);
  Bytes version;
  // This 1 is the version of ECPrivateKey itself; the PKCS#8 wrapper around it has its own,
  // checked by pkcs8_version.
  if (!der_take_unsigned(&seq, &version) || version != Bytes{1}) {
    *why = "not an EC private key (version 1)";
    return false;
  }
  // A key shorter than 32 bytes is accepted and right-aligned: 31 bytes land in priv[1..31] with
  // priv[0] zero.
  const Bytes d = der_bytes(der_take(&seq, der_octet_string_tag));
  if (!seq.ok || d.size() > 32 || !der_fit(d, 32, key->priv)) {
    *why = "the private key is not 32 bytes";
    return false;
  }
  // Set before the optional fields are checked, so a caller must go by the return value and not by
  // this flag alone.
  key->has_private = true;
  // Both tagged fields are optional, but der_peek sees just the next element, so [0] has to be
  // tested before [1]. Without [0] the curve is taken as SM2, which fits the output of
  // sm2_private_der.
  if (der_peek(seq, der_context_tag(0))) {
    DerReader params = der_take(&seq, der_context_tag(0));
    if (der_bytes(der_take(&params, der_oid_tag)) != oid_sm2_curve) {
      *why = "the key is not on the SM2 curve";
      return false;
    }
  }
  if (der_peek(seq, der_context_tag(1))) {
    DerReader pub = der_take(&seq, der_context_tag(1));
    if (!read_point(der_bytes(der_take(&pub, der_bit_string_tag)), key->pub)) {
      *why = "the public point is not an uncompressed point";
      return false;
    }
    key->has_public = true;
  }
  // Failures are sticky in the reader, so one test here covers the takes made from seq above.
  if (!seq.ok) *why = "malformed DER";
  return seq.ok;
}

// PKCS#8 version 0, or 1 (the later form, which may add the public key after
// the private one).
bool pkcs8_version(const Bytes &version) { return version == Bytes{0} || version == Bytes{1}; }

Bytes u(const Bytes &v) { return der_unsigned(v.data(), v.size()); }

// How many elements a SEQUENCE holds before its end or the first one that is
// not an INTEGER; *all_integers when every element is one.
std::size_t leading_integers(DerReader seq, bool *all_integers) {
  // seq is a copy, so counting leaves the caller's reader at the first element.
  std::size_t n = 0;
  while (der_peek(seq, der_integer_tag)) {
    (void)der_take(&seq, der_integer_tag);
    ++n;
  }
  *all_integers = der_at_end(seq);
  return n;
}

}  // namespace

bool key_file_decode(const Bytes &content, std::string *label, Bytes *der, std::string *why) {
  const std::string text(content.begin(), content.end());
  // The marker may stand anywhere in the content, so text before the block does not matter. Once
  // it is found, a block that fails to decode is an error and DER is not tried.
  if (text.find("-----BEGIN ") != std::string::npos) {
    if (pem_decode(text, label, der)) return true;
    *why = "a broken PEM block";
    return false;
  }
  // DER: the label that the PEM form of the same structure carries.
  DerReader top = der_reader(content);
  DerReader seq = der_take(&top, der_sequence_tag);
  // The outer SEQUENCE must span the whole content; bytes after it make the input no DER key.
  if (!der_at_end(top) || !seq.ok) {
    *why = "neither a PEM block nor a DER key";
    return false;
  }
  *der = content;
  // Bare DER has no label, so the kind is told from the first elements. A leading SEQUENCE can be
  // SubjectPublicKeyInfo alone, as the other forms start with an INTEGER.
  if (der_peek(seq, der_sequence_tag)) {
    *label = "PUBLIC KEY";  // SubjectPublicKeyInfo: AlgorithmIdentifier first
    return true;
  }
  bool all_integers = false;
  const std::size_t integers = leading_integers(seq, &all_integers);
  DerReader after = seq;
  Bytes version;
  // One INTEGER is the version in both PKCS#8 and SEC1; the element after it tells them apart. The
  // number itself is left for the key readers to check.
  if (integers == 1 && der_take_unsigned(&after, &version)) {
    if (der_peek(after, der_sequence_tag)) {
      *label = "PRIVATE KEY";  // PKCS#8: version, AlgorithmIdentifier
      return true;
    }
    if (der_peek(after, der_octet_string_tag)) {
      *label = "EC PRIVATE KEY";  // SEC1: version 1, the key
      return true;
    }
  }
  if (all_integers && integers == 2) {
    *label = "RSA PUBLIC KEY";  // PKCS#1: n, e
    return true;
  }
  // Only a rough sorting: rsa_read_key later insists on version 0 and exactly nine INTEGERs.
  if (all_integers && integers >= 9) {
    *label = "RSA PRIVATE KEY";  // PKCS#1: version, n, e, d, p, q, dp, dq, qinv
    return true;
  }
  *why = "a DER structure that is no key this tool reads";
  return false;
}

// Nests two structures: the SEC1 key, with its public point, becomes the OCTET STRING of a PKCS#8
// version 0 key. The curve is named in the outer AlgorithmIdentifier alone.
Bytes sm2_private_der(const std::uint8_t priv[32], const std::uint8_t pub[64]) {
  const Bytes ec =
      der_sequence({der_small(1), der_tlv(der_octet_string_tag, Bytes(priv, priv + 32)),
                    der_tlv(der_context_tag(1), der_bits(point(pub)))});
  return der_sequence({der_small(0), ec_algorithm(), der_tlv(der_octet_string_tag, ec)});
}

Bytes sm2_public_der(const std::uint8_t pub[64]) {
  return der_sequence({ec_algorithm(), der_bits(point(pub))});
}

bool sm2_read_key(const Bytes &content, Sm2KeyFile *key, std::string *why) {
  std::string label;
  Bytes der;
  *key = Sm2KeyFile{};
  if (!key_file_decode(content, &label, &der, why)) return false;
  // SEC1 ECPrivateKey, under either label that software writes it with.
  if (label == "EC PRIVATE KEY" || label == "SM2 PRIVATE KEY")
    return read_ec_private(der, key, why);
  DerReader top = der_reader(der);
  DerReader seq = der_take(&top, der_sequence_tag);
  if (label == "PRIVATE KEY") {
    Bytes version;
    if (!der_take_unsigned(&seq, &version) || !pkcs8_version(version) || !sm2_algorithm(&seq)) {
      *why = "not a PKCS#8 key on the SM2 curve";
      return false;
    }
    // The OCTET STRING holds a complete ECPrivateKey, so the same parser serves PKCS#8 and bare
    // SEC1. Elements after it are not read.
    const Bytes inner = der_bytes(der_take(&seq, der_octet_string_tag));
    if (!seq.ok) {
      *why = "malformed DER";
      return false;
    }
    return read_ec_private(inner, key, why);
  }
  if (label == "PUBLIC KEY") {
    if (!sm2_algorithm(&seq)) {
      *why = "not a public key on the SM2 curve";
      return false;
    }
    const Bytes bits = der_bytes(der_take(&seq, der_bit_string_tag));
    if (!seq.ok || !read_point(bits, key->pub)) {
      *why = "the public key is not an uncompressed point";
      return false;
    }
    key->has_public = true;
    return true;
  }
  *why = "a key of type " + label + ", not an SM2 key";
  return false;
}

// Each half becomes an INTEGER of its own, so the encoded length varies with leading zeros and top
// bits; sm2_signature_raw restores the fixed 32 + 32 layout.
Bytes sm2_signature_der(const std::uint8_t rs[64]) {
  return der_sequence({der_unsigned(rs, 32), der_unsigned(rs + 32, 32)});
}

bool sm2_signature_raw(const Bytes &der, std::uint8_t rs[64]) {
  DerReader top = der_reader(der);
  DerReader seq = der_take(&top, der_sequence_tag);
  Bytes r, s;
  // Nothing may follow s inside the SEQUENCE, nor follow the SEQUENCE itself.
  if (!der_take_unsigned(&seq, &r) || !der_take_unsigned(&seq, &s) || !der_at_end(seq) ||
      !der_at_end(top))
    return false;
  // Pads short values on the left: an r of 31 bytes fills rs[1..31] after a zero in rs[0]. A value
  // over 32 bytes gives false, possibly with rs partly written.
  return der_fit(r, 32, rs) && der_fit(s, 32, rs + 32);
}

// c must hold at least 96 bytes: 64 of x || y in front and 32 of hash at the end. What lies
// between is C2, so 100 bytes give l = 4 with C2 at offsets 64 to 67. The hash goes before C2 in
// the SEQUENCE, unlike in the raw form.
Bytes sm2_cipher_der(const Bytes &c) {
  const std::size_t l = c.size() - 96;
  return der_sequence({der_unsigned(c.data(), 32), der_unsigned(c.data() + 32, 32),
                       der_tlv(der_octet_string_tag, Bytes(c.end() - 32, c.end())),
                       der_tlv(der_octet_string_tag,
                               Bytes(c.begin() + 64, c.begin() + 64 + static_cast<long>(l)))});
}

bool sm2_cipher_raw(const Bytes &der, Bytes *c) {
  DerReader top = der_reader(der);
  DerReader seq = der_take(&top, der_sequence_tag);
  Bytes x, y;
  if (!der_take_unsigned(&seq, &x) || !der_take_unsigned(&seq, &y)) return false;
  const Bytes hash = der_bytes(der_take(&seq, der_octet_string_tag));
  const Bytes c2 = der_bytes(der_take(&seq, der_octet_string_tag));
  if (!der_at_end(seq) || !der_at_end(top) || hash.size() != 32) return false;
  // Sized before the parts are placed: a C2 of 4 bytes gives 100, with x at 0, y at 32, C2 at 64
  // and the hash at 68.
  c->assign(96 + c2.size(), 0);
  if (!der_fit(x, 32, c->data()) || !der_fit(y, 32, c->data() + 32)) return false;
  std::copy(c2.begin(), c2.end(), c->begin() + 64);
  std::copy(hash.begin(), hash.end(), c->end() - 32);
  return true;
}

// Version 0 marks the two-prime form, the one rsa_read_key accepts back.
Bytes rsa_private_der(const RsaKeyValues &k) {
  return der_sequence(
      {der_small(0), u(k.n), u(k.e), u(k.d), u(k.p), u(k.q), u(k.dp), u(k.dq), u(k.qinv)});
}

bool rsa_read_key(const Bytes &content, RsaKeyValues *key, std::string *why) {
  std::string label;
  Bytes der;
  *key = RsaKeyValues{};
  if (!key_file_decode(content, &label, &der, why)) return false;
  if (label == "PRIVATE KEY" || label == "PUBLIC KEY") {
    // PKCS#8 or SubjectPublicKeyInfo around the PKCS#1 structure.
    DerReader top = der_reader(der);
    DerReader seq = der_take(&top, der_sequence_tag);
    Bytes version;
    if (label == "PRIVATE KEY" && (!der_take_unsigned(&seq, &version) || !pkcs8_version(version))) {
      *why = "not a PKCS#8 key";
      return false;
    }
    DerReader alg = der_take(&seq, der_sequence_tag);
    // Only the OID is compared; the algorithm's parameters are skipped along with the rest of alg.
    if (der_bytes(der_take(&alg, der_oid_tag)) != oid_rsa) {
      *why = "not an RSA key";
      return false;
    }
    if (label == "PRIVATE KEY") {
      // Replacing both der and label makes a wrapped key look like a bare PKCS#1 one, so the
      // parsing below serves both.
      der = der_bytes(der_take(&seq, der_octet_string_tag));
      label = "RSA PRIVATE KEY";
    } else {
      Bytes bits = der_bytes(der_take(&seq, der_bit_string_tag));
      // The first content byte counts unused bits. It must be 0 for the rest to be whole bytes of
      // DER, and it is dropped before parsing.
      if (bits.empty() || bits[0] != 0) {
        *why = "malformed DER";
        return false;
      }
      der.assign(bits.begin() + 1, bits.end());
      label = "RSA PUBLIC KEY";
    }
    if (!seq.ok) {
      *why = "malformed DER";
      return false;
    }
  }
  DerReader top = der_reader(der);
  DerReader seq = der_take(&top, der_sequence_tag);
  if (label == "RSA PUBLIC KEY") {
    if (!der_take_unsigned(&seq, &key->n) || !der_take_unsigned(&seq, &key->e) ||
        !der_at_end(seq)) {
      *why = "malformed RSA public key";
      return false;
    }
    return true;
  }
  if (label != "RSA PRIVATE KEY") {
    *why = "a key of type " + label + ", not an RSA key";
    return false;
  }
  Bytes version;
  // The order is that of the PKCS#1 SEQUENCE and must match rsa_private_der.
  Bytes *fields[] = {&key->n, &key->e, &key->d, &key->p, &key->q, &key->dp, &key->dq, &key->qinv};
  bool ok = der_take_unsigned(&seq, &version) && version == Bytes{0};
  // After the first failure ok stops further takes, so the remaining fields stay empty.
  for (Bytes *f : fields) ok = ok && der_take_unsigned(&seq, f);
  if (!ok || !der_at_end(seq)) {
    *why = "malformed RSA private key (two-prime PKCS#1)";
    return false;
  }
  key->has_private = true;
  return true;
}

// The label matters to PEM alone; in DER form it is ignored. access applies to both forms, so the
// caller has to pass owner_only for a private key.
bool key_file_write(const char *path, const char *label, const Bytes &der, KeyFileForm form,
                    FileAccess access) {
  if (form == KeyFileForm::der) return stream_write_all(path, der.data(), der.size(), access);
  const std::string pem = pem_encode(label, der);
  return stream_write_all(path, reinterpret_cast<const std::uint8_t *>(pem.data()), pem.size(),
                          access);
}
