/* Puts a PEM root certificate into the current user's Windows root store:
 *   root_store.exe add FILE.pem
 * so that quenlow.exe built without CA_BUNDLE meets the test CA as a root the
 * system trusts (under Wine, the prefix's store). Exit status 0 when done.
 * (The test takes it out again by its registry key: Wine's store keeps a
 * certificate deleted through the API.) */
#include <stdio.h>
#include <string.h>
/* Declares the certificate API too (wincrypt.h). */
#include <windows.h>

static BYTE pem[65536], der[65536];

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  FILE* file = fopen(argv[2], "rb");
  if (!file) return 3;
  DWORD pem_size = (DWORD)fread(pem, 1, sizeof pem - 1, file);
  fclose(file);
  DWORD der_size = sizeof der;
  if (!CryptStringToBinaryA((const char*)pem, pem_size, CRYPT_STRING_BASE64HEADER, der, &der_size,
                            NULL, NULL)) {
    return 4;
  }
  if (strcmp(argv[1], "add") != 0) return 2;
  return CertAddEncodedCertificateToSystemStoreW(L"Root", der, der_size) ? 0 : 5;
}
