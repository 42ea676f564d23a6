<?xml version="1.0" encoding="UTF-8"?>
<!-- The XHTML subset of the program's texts (br, p, b, i, u, font, a) as RTF for the rich labels.
     __rtf_codepage__ is replaced by the RTF character set of the default font before use. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:h="http://www.w3.org/1999/xhtml" xmlns:xhtml2rtf="urn:korvelav:xhtml2rtf"
    exclude-result-prefixes="h xhtml2rtf">
  <xsl:output method="text" encoding="UTF-8"/>
  <xsl:param name="fcharset-rtf-value" select="'__rtf_codepage__'"/>

  <xsl:template match="/">
    <xsl:text>{\rtf1\ansi\deff0{\fonttbl{\f0\fcharset</xsl:text>
    <xsl:value-of select="$fcharset-rtf-value"/>
    <xsl:text> Tahoma;}}\f0\fs16 </xsl:text>
    <xsl:apply-templates select="h:html/h:body"/>
    <xsl:text>}</xsl:text>
  </xsl:template>

  <xsl:template match="h:body"><xsl:apply-templates/></xsl:template>
  <xsl:template match="h:br"><xsl:text>\line </xsl:text></xsl:template>
  <xsl:template match="h:p"><xsl:apply-templates/><xsl:text>\par </xsl:text></xsl:template>
  <xsl:template match="h:b"><xsl:text>{\b </xsl:text><xsl:apply-templates/><xsl:text>}</xsl:text></xsl:template>
  <xsl:template match="h:i"><xsl:text>{\i </xsl:text><xsl:apply-templates/><xsl:text>}</xsl:text></xsl:template>
  <xsl:template match="h:u"><xsl:text>{\ul </xsl:text><xsl:apply-templates/><xsl:text>}</xsl:text></xsl:template>
  <xsl:template match="h:font">
    <xsl:text>{</xsl:text>
    <xsl:if test="number(@size) &gt; 0">
      <xsl:text>\fs</xsl:text><xsl:value-of select="2 * number(@size)"/><xsl:text> </xsl:text>
    </xsl:if>
    <xsl:apply-templates/>
    <xsl:text>}</xsl:text>
  </xsl:template>
  <xsl:template match="h:a">
    <xsl:text>{\field{\*\fldinst{HYPERLINK "</xsl:text>
    <xsl:call-template name="escape"><xsl:with-param name="s" select="translate(@href, '&quot;', '')"/></xsl:call-template>
    <xsl:text>"}}{\fldrslt{\ul </xsl:text>
    <xsl:apply-templates/>
    <xsl:text>}}}</xsl:text>
  </xsl:template>
  <!-- Elements outside the subset keep their text. -->
  <xsl:template match="*"><xsl:apply-templates/></xsl:template>
  <xsl:template match="text()">
    <xsl:call-template name="escape"><xsl:with-param name="s" select="."/></xsl:call-template>
  </xsl:template>

  <!-- RTF's own characters \ { } are escaped. -->
  <xsl:template name="escape">
    <xsl:param name="s"/>
    <xsl:choose>
      <xsl:when test="$s = ''"/>
      <xsl:otherwise>
        <xsl:variable name="c" select="substring($s, 1, 1)"/>
        <xsl:choose>
          <xsl:when test="$c = '\' or $c = '{' or $c = '}'"><xsl:text>\</xsl:text><xsl:value-of select="$c"/></xsl:when>
          <xsl:otherwise><xsl:value-of select="$c"/></xsl:otherwise>
        </xsl:choose>
        <xsl:call-template name="escape"><xsl:with-param name="s" select="substring($s, 2)"/></xsl:call-template>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>
</xsl:stylesheet>
