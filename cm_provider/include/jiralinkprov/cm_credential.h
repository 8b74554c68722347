// The credential store: per-tracker XML files below the user's registry directory, the user
// name in clear and the password scrambled, files 0600 in 0700 directories. Statuses: 0, 10001
// (a write, scramble or examine failure), 10005 (no credentials, or unreadable ones).
#ifndef JIRALINKPROV_CM_CREDENTIAL_H
#define JIRALINKPROV_CM_CREDENTIAL_H

#include <string>
#include <vector>

// The provider's registry directory: home, "\.Quoril\.Registry\Helvane\CMI".
std::string cm_registry_dir();

class CM_Credential_Base {
public:
    CM_Credential_Base() = default;
    // A record with the password scrambled and the base directory and file name derived.
    CM_Credential_Base(const std::string &user, const std::string &password, const std::string &user_path,
                       const std::string &credential_path);
    virtual ~CM_Credential_Base() = default;
    CM_Credential_Base(const CM_Credential_Base &) = default;
    CM_Credential_Base &operator=(const CM_Credential_Base &) = default;

    // Writes the record's file (creating the directories 0700, the file 0600): 0 or 10001.
    int add();
    // Reads the file of user_path and credential_path into the record: 0, or 10005 (missing,
    // empty, or not XML: then "cm_oslc" text 31 in the error text).
    int lookup(const std::string &user_path, const std::string &credential_path);
    // Removes the file and every directory below the base directory that it leaves empty.
    // 0, or 10001 when the file itself cannot be removed.
    int remove();
    // Every registered record of user_path: 0, or 10001 when a part of the tree cannot be examined.
    static int list_all(const std::string &user_path, std::vector<CM_Credential_Base> &out);

    // Scrambles and unscrambles through kssvclib: 0 or 10001 (out empty).
    static int Encrypt(const std::string &clear, std::string &out);
    static int Decrypt(const std::string &scrambled, std::string &out);
    int GetDecryptedPass(std::string &out) const { return Decrypt(password_, out); }
    std::string GetPassword() const;
    void SetPassword(const std::string &clear);
    const std::string &GetScrambledPassword() const { return password_; }
    void SetScrambledPassword(const std::string &scrambled) { password_ = scrambled; }

    const std::string &GetUserName() const { return user_; }
    void SetUserName(const std::string &user) { user_ = user; }
    const std::string &GetCredentialPath() const { return credential_path_; }
    const std::string &GetUserPath() const { return user_path_; }
    void SetPaths(const std::string &user_path, const std::string &credential_path);
    const std::string &GetErrorText() const { return error_; }
    const std::string &GetBaseDir() const { return base_dir_; }
    const std::string &GetFileName() const { return file_name_; }

    // User names equal ignoring letter case, paths and clear passwords equal byte for byte.
    bool operator==(const CM_Credential_Base &other) const;
    bool operator!=(const CM_Credential_Base &other) const { return !(*this == other); }

private:
    void derive();
    std::string credential_dir() const;
    std::string credential_file() const { return base_dir_ + "\\" + credential_path_; }

    std::string error_;
    std::string user_;
    std::string password_;
    std::string credential_path_;
    std::string base_dir_;
    std::string file_name_;
    std::string user_path_;
};

// Removes path and then, one level at a time, the directories of relative (joined below base)
// that it leaves empty; stops at the first that cannot be removed. 0, or 10001 when path itself
// exists and cannot be removed.
int cm_remove_with_parents(const std::string &base, std::string relative);

#endif
