/* The thirteen C functions of the proxy core, as the app calls them.
 * Texts are NUL-terminated UTF-8. Every reply but setupOnce's is owned by the core and stays
 * valid until the next call on the same thread; an empty reply means success. */
#ifndef ZINDLE_CORE_H
#define ZINDLE_CORE_H

#ifdef __cplusplus
extern "C" {
#endif

#define ZINDLE_CORE_EXPORT __attribute__((visibility("default")))

/* Command clients for startCommandClient / stopCommandClient. */
#define ZINDLE_COMMAND_STATS 1
#define ZINDLE_COMMAND_GROUPS 5
#define ZINDLE_COMMAND_ACTIVE_GROUPS 13

/* api points at a ZindleMessagingApi (zindle_core_messaging.h). */
ZINDLE_CORE_EXPORT void setupOnce(void* api);
ZINDLE_CORE_EXPORT char* setup(char* baseDir, char* workingDir, char* tempDir, long long statusPort,
                               unsigned char debug);
ZINDLE_CORE_EXPORT char* parse(char* configPath, char* tempPath, unsigned char debug);
ZINDLE_CORE_EXPORT char* changeQuorvixOptions(char* optionsJson);
/* The full configuration as JSON text, or a text beginning with "error". */
ZINDLE_CORE_EXPORT char* generateConfig(char* configPath);
ZINDLE_CORE_EXPORT char* start(char* configPath, unsigned char disableMemoryLimit);
ZINDLE_CORE_EXPORT char* stop(void);
ZINDLE_CORE_EXPORT char* restart(char* configPath, unsigned char disableMemoryLimit);
ZINDLE_CORE_EXPORT char* startCommandClient(int command, long long port);
ZINDLE_CORE_EXPORT char* stopCommandClient(int command);
ZINDLE_CORE_EXPORT char* selectOutbound(char* groupTag, char* outboundTag);
ZINDLE_CORE_EXPORT char* urlTest(char* groupTag);
/* A JSON object as text, or a text beginning with "error:". */
ZINDLE_CORE_EXPORT char* generateWarpConfig(char* licenseKey, char* accountId, char* accessToken);

#ifdef __cplusplus
}
#endif

#endif
