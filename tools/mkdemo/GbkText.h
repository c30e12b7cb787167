// UTF-8 to GBK conversion for the demo model: the source holds its Chinese
// texts in UTF-8, the model database and the settings file hold GBK.
#pragma once

#include <string>

class CGbkConverter {
public:
    CGbkConverter();
    ~CGbkConverter();
    CGbkConverter(const CGbkConverter&) = delete;
    CGbkConverter& operator=(const CGbkConverter&) = delete;

    bool ok() const { return m_ok; }
    // GBK bytes of a UTF-8 text; false when the text cannot be converted.
    bool Convert(const std::string& utf8, std::string* gbk);

private:
    void* m_cd;
    bool m_ok;
};
