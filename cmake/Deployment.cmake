# Deployment values: where the service lives. Environment variables of the same
# name override them at run time (see platform/deployment/Deployment.h).
set(VISTUNO_SERVICE_HOST "ws.vistuno.example" CACHE STRING "SOAP service host[:port], or an https:// URL base")
set(VISTUNO_UPLOAD_HOST "upload.vistuno.example" CACHE STRING "upload host[:port], or an https:// URL base")
set(VISTUNO_ALBUM_HOST "albums.vistuno.example" CACHE STRING "album host name written in image URLs")
set(VISTUNO_ALBUM_ADDRESS "127.0.0.1" CACHE STRING "numeric address the album host name is rewritten to")
set(VISTUNO_WEBSITE "http://www.vistuno.example/" CACHE STRING "product web site")
