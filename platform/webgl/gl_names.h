// Included first in every source of the show's core in the browser build (-include): the GL 1.1
// calls that WebGL lacks or means differently are renamed to the GL layer's own functions
// (platform/webgl/gl_layer.cpp), so that the scene code calls them unchanged. The calls that
// WebGL has with the same meaning (textures, clears, depth, blending, face order) go straight
// to it, except glBindTexture, which the layer follows to know when nothing is bound.
#pragma once

#define glBegin showGlBegin
#define glEnd showGlEnd
#define glVertex2i showGlVertex2i
#define glVertex3f showGlVertex3f
#define glTexCoord2f showGlTexCoord2f
#define glColor3f showGlColor3f
#define glColor4f showGlColor4f
#define glMatrixMode showGlMatrixMode
#define glLoadIdentity showGlLoadIdentity
#define glPushMatrix showGlPushMatrix
#define glPopMatrix showGlPopMatrix
#define glLoadMatrixf showGlLoadMatrixf
#define glGetIntegerv showGlGetIntegerv
#define glGetFloatv showGlGetFloatv
#define glPushAttrib showGlPushAttrib
#define glPopAttrib showGlPopAttrib
#define glPushClientAttrib showGlPushClientAttrib
#define glPopClientAttrib showGlPopClientAttrib
#define glTranslatef showGlTranslatef
#define glRotatef showGlRotatef
#define glScalef showGlScalef
#define glEnable showGlEnable
#define glDisable showGlDisable
#define glShadeModel showGlShadeModel
#define glLightfv showGlLightfv
#define glLineWidth showGlLineWidth
#define glClearDepth showGlClearDepth
#define glGenLists showGlGenLists
#define glNewList showGlNewList
#define glEndList showGlEndList
#define glCallList showGlCallList
#define glBindTexture showGlBindTexture
#define glReadPixels showGlReadPixels
#define glFinish showGlFinish
#define gluPerspective showGluPerspective
#define gluOrtho2D showGluOrtho2D
