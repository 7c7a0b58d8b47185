/* Puts a PEM root certificate into the Windows root store, or takes it out:
 *   root_store.exe add|remove FILE.pem
 * so that quenlow.exe built without CA_BUNDLE meets the test CA as a root the
 * system trusts (under Wine, the prefix's store). Exit status 0 when done. */
#include <windows.h>
#include <wincrypt.h>

#include <stdio.h>
#include <string.h>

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
  if (strcmp(argv[1], "add") == 0) {
    return CertAddEncodedCertificateToSystemStoreW(L"Root", der, der_size) ? 0 : 5;
  }
  if (strcmp(argv[1], "remove") != 0) return 2;
  HCERTSTORE store = CertOpenSystemStoreW(0, L"Root");
  PCCERT_CONTEXT wanted = CertCreateCertificateContext(X509_ASN_ENCODING, der, der_size);
  if (!store || !wanted) return 6;
  int status = 7;  /* not there */
  PCCERT_CONTEXT found =
      CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, NULL);
  if (found) status = CertDeleteCertificateFromStore(found) ? 0 : 8;
  CertFreeCertificateContext(wanted);
  CertCloseStore(store, 0);
  return status;
}
