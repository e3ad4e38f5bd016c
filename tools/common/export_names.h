// Every name that hostbridge exports, by family, in the order the README
// lists them.
#pragma once

#include <cstddef>

inline constexpr const char *hb_export_names[] = {
    // serial ports
    "COM_Open",
    "COM_Close",
    "COM_CloseByPort",
    "COM_ClearBuf",
    "COM_Send",
    "COM_Recv",
    // TCP client
    "Socket_Connect",
    "Socket_Close",
    "Socket_Send",
    "Socket_Recv",
    // smart cards
    "GetCardListReader",
    "PowerOn",
    "PowerDown",
    "CardTransmit",
    // block ciphers
    "AES_ECB",
    "AES_CBC",
    "DES_ECB",
    "DES_CBC",
    "SM4_ECB",
    "SM4_CBC",
    // digests
    "MD5_Init",
    "MD5_Update",
    "MD5_Final",
    "SHA1_Init",
    "SHA1_Update",
    "SHA1_Final",
    "SHA224_Init",
    "_SHA256_Init",
    "SHA224_Update",
    "SHA256_Update",
    "SHA224_Final",
    "SHA256_Final",
    "SHA384_Init",
    "SHA512_Init",
    "SHA384_Update",
    "SHA512_Update",
    "SHA384_Final",
    "SHA512_Final",
    "SM3_Init",
    "SM3_Update",
    "SM3_Final",
    // RSA
    "RSA_Private",
    "RSA_Public",
    "RSA_GenerateKeys",
    // SM2
    "SM2_GenerateKeys",
    "SM2_CalcPublicKey",
    "SM2_CalcPBOCHash",
    "SM2_Sign",
    "SM2_Verify",
    "SM2_PublicEncrypt",
    "SM2_PrivateDecrypt",
    // host services
    "Show",
    "B",
    "C",
};

inline constexpr std::size_t hb_export_count = sizeof(hb_export_names) / sizeof(hb_export_names[0]);
